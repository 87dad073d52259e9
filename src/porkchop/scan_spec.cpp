/*
 * Turns the text forms of dates, ranges, numbers, bounds and objectives into values, and holds a
 * whole ScanSpec to the limits of the scan. A range is first cut at the end of each date, since a
 * time of day contains the same colons, then each piece is parsed and the dates are counted.
 * Malformed text raises InputError at once. The rules raise ScanSpecError instead, which ties the
 * fault to a field and keeps its text with markers, so that a caller can put its own names for the
 * fields in the message. Checking stops at the first fault.
 */
#include "porkchop/scan_spec.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "diag/errout.hpp"
#include "platform/text.hpp"
#include "time/calendar.hpp"

namespace zelk {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The caller has already checked with all_digits that these n characters exist and are digits;
// nothing is tested here. Calls take at most four digits, so the int cannot overflow.
int digits(std::string_view s, std::size_t pos, std::size_t n) {
    int v = 0;
    for (std::size_t k = 0; k < n; ++k) v = v * 10 + (s[pos + k] - '0');
    return v;
}

// A span that runs past the end of s is false rather than an error, so callers may probe any
// position before they index it.
bool all_digits(std::string_view s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size()) return false;
    for (std::size_t k = 0; k < n; ++k)
        if (!is_digit(s[pos + k])) return false;
    return true;
}

[[noreturn]] void bad_date(std::string_view text, const std::string& why) {
    throw InputError("bad date '" + std::string(text) + "': " + why);
}

// What a malformed date is told.
const char* const kDateForms =
    "use YYYY-MM-DD, YYYY-MM-DDTHH:MM[:SS] or 'YYYY-MM-DD HH:MM[:SS]' (UTC, a trailing Z allowed) or a Julian date "
    "like 2461000.5";

bool is_time_separator(char c) { return c == 'T' || c == ' '; }

// The length of the time of day "HH:MM" or "HH:MM:SS" at `at` (after the
// 'T' or the space), or 0. The colons also separate a range's fields, so
// ":SS" is the seconds only where two digits end there (the string, a
// range's next colon or the Z): "T12:00:2005-05-10" is 12:00 and a date.
std::size_t time_length(std::string_view text, std::size_t at) {
    // The hour test comes first and the size test before the index, so a text that ends after "12"
    // gives 0 without reading past its end.
    if (!(all_digits(text, at, 2) && text.size() > at + 2 && text[at + 2] == ':' && all_digits(text, at + 3, 2)))
        return 0;
    // The index of the colon that may introduce seconds, just after "HH:MM". In
    // "T12:00:2005-05-10" two digits do follow it, but the character after them is another digit,
    // so the length stays 5.
    const std::size_t seconds = at + 5;
    if (text.size() > seconds && text[seconds] == ':' && all_digits(text, seconds + 1, 2) &&
        (text.size() == seconds + 3 || text[seconds + 3] == ':' || text[seconds + 3] == 'Z'))
        return 8;
    return 5;
}

// Length of the date at the start of text (for splitting a range, whose
// separators are the same colons a time of day uses).
std::size_t date_length(std::string_view text) {
    // All leading digits are counted, not just four, so that a date with a five-digit year is cut
    // out whole and parse_porkchop_date can name the year as the fault.
    std::size_t year = 0;
    while (year < text.size() && is_digit(text[year])) ++year;
    const std::size_t colon = text.find(':');
    // Four or more digits and a '-' mean a calendar date. Anything else, such as a Julian date,
    // simply runs to the next colon or the end.
    if (year >= 4 && text.size() > year && text[year] == '-') {
        // The year's digits plus the six characters of "-MM-DD". In "2005-5-10:2005-06-01" the
        // colon at 9 comes before n = 10, so the malformed "2005-5-10" is cut there and does not
        // swallow the separator.
        std::size_t n = year + 6;
        // A malformed date or time ends at the next colon, for the date's
        // parser to say what is wrong with it.
        if (colon < n) return colon;
        if (text.size() > n && is_time_separator(text[n])) {
            const std::size_t t = time_length(text, n + 1);
            if (t == 0) return std::min(text.find(':', n), text.size());
            // One for the separator and t for the time: "2005-05-10T12:00:2005-06-10" goes from 10
            // to 16, the index of the colon between the two dates.
            n += 1 + t;
        }
        if (text.size() > n && text[n] == 'Z') n += 1;
        // A date cut short, such as "2005-05", has n = 10 but only 7 characters, so the length is
        // held to the text.
        return std::min(n, text.size());
    }
    return colon == std::string_view::npos ? text.size() : colon;
}

}  // namespace

// Returns a Julian date for either form. The calendar branch is bounded by its year check, the
// numeric branch by the first and last Julian dates allowed.
double parse_porkchop_date(std::string_view text) {
    if (text.empty()) bad_date(text, "empty");
    // A calendar date with a year of five digits or more is out of range,
    // not a malformed number.
    std::size_t year_digits = 0;
    while (year_digits < text.size() && is_digit(text[year_digits])) ++year_digits;
    if (year_digits > 4 && year_digits < text.size() && text[year_digits] == '-')
        bad_date(text, "the year must be 0100 to 9999");
    double jd = 0.0;
    // The '-' in fifth place picks the calendar form: "2461000.5" also starts with four digits,
    // but has a '0' there and is read as a number.
    if (all_digits(text, 0, 4) && text.size() > 4 && text[4] == '-') {
        // YYYY-MM-DD[(T| )HH:MM[:SS]][Z]
        const bool shape = text.size() >= 10 && text[7] == '-' && all_digits(text, 5, 2) && all_digits(text, 8, 2);
        // n is how much of the text has been accounted for: 10 for the date, then the time, then a
        // Z. The text is accepted only when n reaches its exact size, so anything trailing is
        // refused.
        std::size_t n = 10;
        int h = 0, mi = 0, s = 0;
        if (shape && text.size() > 10 && is_time_separator(text[10])) {
            const std::size_t t = time_length(text, 11);
            if (t == 0) bad_date(text, kDateForms);
            h = digits(text, 11, 2);
            mi = digits(text, 14, 2);
            if (t == 8) s = digits(text, 17, 2);
            n = 11 + t;
        }
        if (shape && text.size() == n + 1 && text[n] == 'Z') n += 1;
        if (!shape || text.size() != n) bad_date(text, kDateForms);
        const int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
        if (y < 100) bad_date(text, "the year must be 0100 to 9999");
        // The month must be checked before days_in_month is asked about it, and the day is then
        // held to the length of that month in that year, leap years included.
        if (mo < 1 || mo > 12) bad_date(text, "no month " + std::to_string(mo));
        const int last = days_in_month(y, mo);
        if (d < 1 || d > last) bad_date(text, "the month has no day " + std::to_string(d));
        if (h > 23 || mi > 59 || s > 59) bad_date(text, "no such time of day");
        const std::int32_t cal[6] = {y, mo, d, h, mi, s};
        QuietErrors quiet;
        jd = cal_to_jd(cal);
    } else {
        double v = 0.0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        // from_chars stops at the first character it cannot use, so the end pointer must be
        // compared to refuse "2461000.5x". It also reads "inf" and "nan", which the finite test
        // refuses.
        if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) bad_date(text, kDateForms);
        jd = v;
        if (!(jd >= PORKCHOP_JD_FIRST && jd <= PORKCHOP_JD_LAST))
            bad_date(text, "Julian dates must lie in the years 0100 to 9999");
    }
    return jd;
}

PorkchopRange parse_porkchop_range(std::string_view text) {
    const std::string whole(text);
    auto bad = [&](const std::string& why) -> InputError {
        return InputError("bad range '" + whole + "': " + why + " (expected START:END:STEP)");
    };
    // The first colon of the text may belong to a time of day, so date_length decides where START
    // ends. If no colon stands there, there is no END to read.
    const std::size_t n1 = date_length(text);
    if (n1 >= text.size() || text[n1] != ':') throw bad("no END date");
    PorkchopRange r;
    r.start = parse_porkchop_date(text.substr(0, n1));
    std::string_view rest = text.substr(n1 + 1);
    const std::size_t n2 = date_length(rest);
    r.end = parse_porkchop_date(rest.substr(0, n2));
    // The step may be left out: "START:END" keeps the step that PorkchopRange starts with.
    if (n2 < rest.size()) {
        if (rest[n2] != ':') throw bad("unexpected '" + std::string(rest.substr(n2)) + "'");
        r.step = parse_number(rest.substr(n2 + 1), "step");
    }
    return porkchop_range(r.start, r.end, r.step, text);
}

PorkchopRange porkchop_range(double start, double end, double step, std::string_view text) {
    auto bad = [&](const std::string& why) -> InputError {
        return InputError("bad range '" + std::string(text) + "': " + why + " (expected START:END:STEP)");
    };
    PorkchopRange r;
    r.start = start;
    r.end = end;
    r.step = step;
    // Written as a negation so that a NaN step is refused too. END equal to START is allowed and
    // gives a single date.
    if (!(r.step > 0.0)) throw bad("the step must be a positive number of days");
    if (r.end < r.start) throw bad("END is before START");
    // The number of steps between START and END; the count is one more, for START itself. A span
    // of 10 days by 3 gives q = 3.33 and 4 dates, at days 0, 3, 6 and 9. A span of 0.3 by 0.1
    // divides to just under 3, which the tolerance below lifts to 3, so END is kept.
    const double q = (r.end - r.start) / r.step;
    // Tested on the double, before the conversion to int, so that a huge quotient from a tiny step
    // is refused and never converted. The negated form also refuses NaN.
    if (!(q < static_cast<double>(PORKCHOP_MAX_CELLS)))
        throw bad("more than " + std::to_string(PORKCHOP_MAX_CELLS) + " dates");
    // END counts when it falls on a step, allowing for the rounding of a
    // step such as 0.1 day.
    r.count = static_cast<int>(std::floor(q * (1.0 + 1e-12) + 1e-9)) + 1;
    return r;
}

// The axis has no END of its own: porkchop_range has already turned END into the count.
DateAxis axis_of(const PorkchopRange& r) {
    DateAxis a;
    a.first = r.start;
    a.step = r.step;
    a.count = r.count;
    return a;
}

// 121 daily dates centred on the guess, from 60 days before it to 60 days after.
DateAxis default_axis(double guess) {
    DateAxis a;
    a.first = guess - 60.0;
    a.step = 1.0;
    a.count = 121;
    return a;
}

// The whole of s must be one finite number: an empty text, surrounding spaces, a unit after the
// digits, "inf" and "nan" are all refused. `what` names the value in the message.
double parse_number(std::string_view s, std::string_view what) {
    double v = 0.0;
    const char* end = s.data() + s.size();
    const auto r = std::from_chars(s.data(), end, v);
    if (s.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        throw InputError(std::string(what) + " '" + std::string(s) + "' is not a number");
    return v;
}

AtlasBounds parse_bounds(std::string_view text, std::string_view what) {
    const std::string name(what);
    // The search starts at the second character, so ":5", which has no MIN, is told the expected
    // form. Exactly one colon may follow: "-28.5:28.5" gives -28.5 and 28.5, while "5:" fails in
    // parse_number as an empty MAX. The order of the two bounds is not compared here.
    const std::size_t colon = text.find(':', 1);
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos)
        throw InputError(name + " '" + std::string(text) + "': expected MIN:MAX");
    AtlasBounds b;
    b.min = parse_number(text.substr(0, colon), name + " MIN");
    b.max = parse_number(text.substr(colon + 1), name + " MAX");
    return b;
}

AtlasObjective parse_objective(std::string_view text, std::string_view what) {
    if (text == "launch") return AtlasObjective::Launch;
    if (text == "arrival") return AtlasObjective::Arrival;
    if (text == "total") return AtlasObjective::Total;
    throw InputError(std::string(what) + " '" + std::string(text) + "': expected launch, arrival or total");
}

// ---- The rules.

namespace {

// text with words(f) for each field marker.
std::string fill_words(const std::string& text, ScanField own, const std::function<std::string(ScanField)>& words) {
    // Copies the text and replaces markers as it meets them: "{}" stands for the error's own
    // field, "{n}" for the field of number n. Words put in go straight to the output and are not
    // searched for markers again.
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const std::size_t close = text[k] == '{' ? text.find('}', k) : std::string::npos;
        // Stays -1 when there is no closing brace or no number after the opening one, since
        // from_chars leaves n alone on failure; the brace is then copied as ordinary text.
        int n = -1;
        if (close == k + 1) n = static_cast<int>(own);
        else if (close != std::string::npos) std::from_chars(text.data() + k + 1, text.data() + close, n);
        if (n < 0) {
            out.push_back(text[k]);
            continue;
        }
        out += words(static_cast<ScanField>(n));
        // The loop's own increment then steps past the closing brace.
        k = close;
    }
    return out;
}

std::string plain_word(ScanField f) { return std::string(field_name(f)); }

}  // namespace

// what() gets the plain field names, while text_ keeps the markers for message() to fill
// differently. The base class is initialised first, so fill_words reads the text before it is
// moved into text_.
ScanSpecError::ScanSpecError(ScanField field, std::string text)
    : InputError(fill_words(text, field, plain_word)), field_(field), text_(std::move(text)) {}

// Fills the kept text again with the caller's words: where what() says "revs '-1' is not a number
// of revolutions", the caller can put its own name in place of "revs".
std::string ScanSpecError::message(const std::function<std::string(ScanField)>& words) const {
    return printable(fill_words(text_, field_, words), true);  // as InputError keeps what()
}

// For naming a field other than the error's own, which is just "{}". fill_words reads the number
// back, so the two must agree on this form.
std::string field_marker(ScanField field) { return "{" + std::to_string(static_cast<int>(field)) + "}"; }

std::string_view field_name(ScanField field) {
    switch (field) {
        case ScanField::None:
            return "the scan";
        case ScanField::Launch:
            return "launch";
        case ScanField::Arrival:
            return "arrival";
        case ScanField::Departure:
            return "departure";
        case ScanField::Destination:
            return "destination";
        case ScanField::Revs:
            return "revs";
        case ScanField::MaxC3:
            return "max_c3";
        case ScanField::Dla:
            return "dla";
        case ScanField::MaxArrivalVinf:
            return "max_arrival_vinf";
        case ScanField::Tof:
            return "tof";
        case ScanField::Ridge:
            return "ridge";
        case ScanField::Layer:
            return "layer";
        case ScanField::Optimise:
            return "optimise";
    }
    // Reached for a value that is none of the enumerators, which fill_words can produce from a
    // marker with an unknown number.
    return "the scan";
}

// With revs above 0 the layers come from revs alone and nrev plays no part; otherwise the scan has
// the single layer of nrev.
std::vector<AtlasLayer> ScanSpec::layers() const {
    return revs > 0 ? atlas_layers(revs) : std::vector<AtlasLayer>{nrev_layer(nrev)};
}

std::string layer_name(const AtlasLayer& l) {
    return std::to_string(l.revs) + ":" + (l.branch == SEARCH_BRANCH ? std::string("*") : std::to_string(l.branch));
}

namespace {

[[noreturn]] void broken(ScanField field, const std::string& text) { throw ScanSpecError(field, text); }

// A fault of the grid's rules as the ScanSpec's field.
[[noreturn]] void broken(const AtlasFault& f) {
    // Indexed by the number of f.value, so the order here must follow that enumeration, and a
    // value added there needs its entry here.
    static constexpr ScanField kFields[] = {ScanField::MaxC3, ScanField::Dla, ScanField::MaxArrivalVinf, ScanField::Tof,
                                            ScanField::Ridge};
    broken(kFields[static_cast<int>(f.value)], f.text);
}

void check_dates(const DateAxis& a, ScanField field, const char* name) {
    const double last = a.at(a.count - 1);
    // The negated comparisons refuse a NaN date as well as one outside the limits.
    if (!(a.first >= PORKCHOP_JD_FIRST) || !(last <= PORKCHOP_JD_LAST))
        broken(field, std::string("the ") + name + " dates (" + shortest(a.first) + " to " + shortest(last) +
                          ") must lie in the years 0100 to 9999");
}

std::string layer_list(const std::vector<AtlasLayer>& layers) {
    std::string out;
    for (const AtlasLayer& l : layers) out += (out.empty() ? "" : ", ") + layer_name(l);
    return out;
}

void check_size(const ScanSpec& plan, const std::vector<AtlasLayer>& layers) {
    const std::int64_t cells = plan.cells();
    if (cells > PORKCHOP_MAX_CELLS)
        broken(ScanField::None, std::to_string(plan.launch.count) + " x " + std::to_string(plan.arrival.count) + " = " +
                                    std::to_string(cells) + " cells is more than the limit of " +
                                    std::to_string(PORKCHOP_MAX_CELLS) + " (use larger steps or shorter ranges)");
    // Only a reduced scan is held to the row limit. The cells have passed their own limit by now,
    // and the product is taken in 64 bits. The error belongs to no single field, so the text names
    // the revolutions by their marker.
    if (plan.reduced() && cells * static_cast<std::int64_t>(layers.size()) > ATLAS_MAX_ROWS)
        broken(ScanField::None, std::to_string(cells) + " cells x " + std::to_string(layers.size()) +
                                    " layers is more than the limit of " + std::to_string(ATLAS_MAX_ROWS) +
                                    " (use larger steps, shorter ranges or fewer " + field_marker(ScanField::Revs) +
                                    ")");
}

}  // namespace

void validate_constraints(const AtlasConstraints& k) {
    if (const auto f = constraints_fault(k)) broken(*f);
}

void validate_ridge(double ridge_deg) {
    if (const auto f = ridge_fault(ridge_deg)) broken(*f);
}

void validate_revs(int revs) {
    if (revs < 0 || revs > ATLAS_MAX_REVS)
        broken(ScanField::Revs, "{} '" + std::to_string(revs) + "' is not a number of revolutions from 0 to " +
                                    std::to_string(ATLAS_MAX_REVS));
}

// Returns quietly or throws ScanSpecError for the first fault found. The revolutions are checked
// first because layers() builds its list from them.
void validate(const ScanSpec& plan) {
    validate_revs(plan.revs);
    validate_constraints(plan.constraints);
    if (plan.ridge) validate_ridge(*plan.ridge);
    check_dates(plan.launch, ScanField::Launch, "launch");
    check_dates(plan.arrival, ScanField::Arrival, "arrival");
    const std::vector<AtlasLayer> layers = plan.layers();
    // Too many cells are reported ahead of a wrong layer; the row limit, which depends on the
    // layers, waits for the second call below.
    if (plan.cells() > PORKCHOP_MAX_CELLS) check_size(plan, layers);
    // scan_porkchop looks the layer up the same way after this check, so the layer it is asked to
    // plot is one that the scan computes.
    if (plan.layer && find_layer(layers, *plan.layer) < 0)
        broken(ScanField::Layer, "{} " + layer_name(*plan.layer) + " is not computed: the layers of this scan are " +
                                     layer_list(layers) +
                                     (plan.revs > 0 ? std::string()
                                                    : " (the data file's NREV = " + std::to_string(plan.nrev) + "; " +
                                                          field_marker(ScanField::Revs) + " N computes 0:0 to N:2)"));
    check_size(plan, layers);
    // IOPT matters only to the date search, so another value is accepted when no optimum is asked
    // for.
    if (plan.optimise && (plan.iopt < 1 || plan.iopt > 3))
        broken(ScanField::Optimise,
               plan.source + ": {} needs IOPT 1, 2 or 3 in the data file (IOPT = " + std::to_string(plan.iopt) + ")");
}

}  // namespace zelk
