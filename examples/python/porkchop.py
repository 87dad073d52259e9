#!/usr/bin/env python3
"""The 2005 Earth-to-Mars window as a porkchop plot, from Python.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/porkchop.py [PICTURE]

Scans launch 2005-04-30 to 2005-10-07 and arrival 2005-11-16 to 2006-12-21 in
one-day steps with zelk.porkchop and draws contours of launch C3 (blue) and
arrival V-infinity (red) over the dates, with the time of flight (grey) and
the least-C3 cell, into PICTURE (default earth_mars_2005_python.png).
"""
import sys

import matplotlib

matplotlib.use("Agg")  # files only, no window
import matplotlib.pyplot as plt
import numpy as np
import zelk


def dates(jd):
    """Julian dates (UTC) as numpy datetimes, for the axes."""
    return np.datetime64("1970-01-01T00:00") + np.round((jd - 2440587.5) * 1440).astype("timedelta64[m]")


def main():
    picture = sys.argv[1] if len(sys.argv) > 1 else "earth_mars_2005_python.png"
    p = zelk.porkchop("earth", "mars", ("2005-04-30", "2005-10-07"), ("2005-11-16", "2006-12-21"))
    launch, arrival = np.meshgrid(dates(p.launch_jd), dates(p.arrival_jd), indexing="ij")
    tof = p.arrival_jd[None, :] - p.launch_jd[:, None]

    fig, ax = plt.subplots(figsize=(9, 7))
    c3 = ax.contour(launch, arrival, p.c3, levels=[16, 17, 18, 20, 22, 25, 30, 35, 40, 50], colors="tab:blue")
    ax.clabel(c3, fmt="%g")
    vinf = ax.contour(launch, arrival, p.vinf_arrival, levels=[2.5, 3, 3.5, 4, 5, 6], colors="tab:red", linewidths=0.8)
    ax.clabel(vinf, fmt="%g")
    days = ax.contour(launch, arrival, tof, levels=range(150, 500, 50), colors="grey", linestyles="dashed",
                      linewidths=0.6)
    ax.clabel(days, fmt="%d d")
    i, j = p.best["index"]
    ax.plot(launch[i, j], arrival[i, j], "o", color="tab:green",
            label=f"least C3 {p.best['c3']:.2f} km²/s², {p.best['tof_days']:.0f} days")
    ax.set(xlabel="launch date (UTC)", ylabel="arrival date (UTC)",
           title="Earth to Mars 2005: launch C3 (km²/s², blue), arrival V∞ (km/s, red)")
    ax.legend(loc="upper left")
    fig.autofmt_xdate()
    fig.savefig(picture, dpi=110, bbox_inches="tight")
    print(f"{p}: least launch C3 {p.best['c3']:.3f} km^2/s^2 in {p.best['tof_days']:.1f} days; picture {picture}")


if __name__ == "__main__":
    main()
