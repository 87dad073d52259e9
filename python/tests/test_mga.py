"""zelk.mga, zelk.mga_evaluate and zelk.MgaProblem against the published GTOP
vectors, the command's documents, and a user's own optimiser."""
import json
import random

import pytest
import zelk

from conftest import run_cli

CASSINI1 = [-789.8117, 158.302027105278, 449.385873819743, 54.7489684339665, 1024.36205846918, 4552.30796805542]
MESSENGER = [1171.64503236, 1.40899421278, 0.37992647165, 0.498004040298, 399.999999715, 178.372255301,
             299.223139512, 180.510754824, 0.234594654679, 0.0964769387134, 0.829948744508, 0.317174785637,
             1.80629232251, 3.04129845698, 1.10000000891, 1.35077257078, 1.09554368115, 1.34317576594]
CASSINI2 = [-779.046753814506, 3.25911446832345, 0.525976214695235, 0.38086496458657, 167.378952534645,
            424.028254165204, 53.2897409769205, 589.766954923325, 2200, 0.769483451363201, 0.513289529822621,
            0.0274175362264024, 0.263985256705873, 0.599984695281461, 1.34877968657176, 1.05, 1.30730278372017,
            69.8090142993495, -1.5937371121191, -1.95952512232447, -1.55498859283059, -1.5134625299674]


@pytest.mark.parametrize("name, x, value", [
    ("cassini1", CASSINI1, 4.930728458),
    ("messenger", MESSENGER, 8.630833489),
    ("cassini2", CASSINI2, 8.385154773),
])
def test_published_vectors(name, x, value):
    doc = zelk.mga_evaluate(name, x)
    assert doc["objective_kms"] == pytest.approx(value, rel=1e-7)
    problem = zelk.MgaProblem(problem=name)
    assert problem.fitness(x)[0] == doc["objective_kms"]
    assert problem.dimension() == len(x) == len(problem.variables())
    lower, upper = problem.get_bounds()
    assert all(lo <= xi <= hi for lo, xi, hi in zip(lower, x, upper))


def test_evaluation_is_the_commands_document():
    status, out, err = run_cli(["mga", "--problem", "cassini1", "--evaluate", ",".join(map(repr, CASSINI1)),
                                "--json", "-"])
    assert status == 0, err
    assert zelk.mga_evaluate("cassini1", CASSINI1) == json.loads(out)


def test_a_users_own_optimiser_improves_with_fitness_and_bounds():
    problem = zelk.MgaProblem(problem="cassini1")
    lower, upper = problem.get_bounds()
    rng = random.Random(4)
    x = [rng.uniform(lo, hi) for lo, hi in zip(lower, upper)]
    f = problem.fitness(x)[0]
    start = f
    for _ in range(3000):  # a plain random local search
        y = [min(hi, max(lo, xi + rng.gauss(0, 0.02 * (hi - lo)))) for xi, lo, hi in zip(x, lower, upper)]
        fy = problem.fitness(y)[0]
        if fy < f:
            x, f = y, fy
    assert f < start
    assert problem.evaluate(x)["objective_kms"] == f


def test_optimisation_is_repeatable_with_its_seed():
    a = zelk.mga(problem="cassini1", evaluations=40000, seed=21, threads=2)
    b = zelk.mga(problem="cassini1", evaluations=40000, seed=21, threads=2)
    assert a["decision_vector"] == b["decision_vector"]
    assert a["optimiser"]["seed"] == 21 and a["optimiser"]["threads"] == 2
    assert a["objective_kms"] < a["optimiser"]["initial_best"]


def test_a_sequence_of_the_users_own():
    doc = zelk.mga(sequence=["earth", "venus", "mars"], launch=("2005-01-01", "2006-01-01"),
                   tof=[(80, 250), (100, 400)], legs="1dsm", vinf=(1, 4), ephemeris="gtop",
                   evaluations=20000, seed=2, threads=2)
    assert [e["name"] for e in doc["events"]] == ["Earth", "Venus", "Mars"]
    assert len(doc["decision_vector"]) == 10
    assert 1 <= doc["decision_vector"][1] <= 4


@pytest.mark.parametrize("call, message", [
    (lambda: zelk.mga_evaluate("cassini1", CASSINI1[:5]), "5 values given"),
    (lambda: zelk.mga_evaluate("juno", CASSINI1), "juno"),
    (lambda: zelk.MgaProblem(sequence=["earth", "vulcan"], launch=("2005-01-01", "2006-01-01"), tof=[(80, 250)]),
     "vulcan"),
    (lambda: zelk.MgaProblem(problem="cassini1", ephemeris="erfa"), "set_ephemeris"),
    (lambda: zelk.MgaProblem(problem="cassini1", colour="red"), "colour"),
    (lambda: zelk.mga(problem="cassini1", time_limit=-1), "time_limit"),
])
def test_bad_arguments(call, message):
    with pytest.raises(ValueError, match=message):
        call()
