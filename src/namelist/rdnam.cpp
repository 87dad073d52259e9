// The namelist parser: tokens, assignments, value decoding and storing, and
// the error listing.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "diag/errout.hpp"
#include "namelist/namelist.hpp"
#include "namelist/reader_state.hpp"
#include "platform/console.hpp"
#include "platform/format.hpp"
#include "platform/text.hpp"

namespace zelk {
namespace {

using detail::reader_fatal;

detail::ReaderState& state() { return detail::reader_state(); }

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
// A line end counts as a blank, which is what lets an assignment run over several lines.
bool is_space(int c) { return c == ' ' || c == '\t' || c == RDEOL; }
bool is_comment(int c) { return c == '$' || c == '@'; }
char upper(int c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

void add(int c) {
    detail::ReaderState& r = state();
    if (r.token_length < detail::kTokenMax) r.token[r.token_length++] = static_cast<char>(c);
}

std::string_view token_text() {
    const detail::ReaderState& r = state();
    return {r.token, static_cast<std::size_t>(r.token_length)};
}

// The text is built in `fault` and not in `token`, because HEAD may be a view of the token
// characters. It is cut to the size of `fault`, and the view returned in TOKEN holds until the
// next call.
int bad(std::string_view& token, std::string_view head, std::string_view tail = {}) {
    detail::ReaderState& r = state();
    const std::size_t room = sizeof r.fault;
    const std::size_t nh = head.size() < room ? head.size() : room;
    const std::size_t nt = tail.size() < room - nh ? tail.size() : room - nh;
    if (nh > 0) std::memcpy(r.fault, head.data(), nh);
    if (nt > 0) std::memcpy(r.fault + nh, tail.data(), nt);
    token = {r.fault, nh + nt};
    return RDBAD;
}

// Skips blanks, tabs, line ends and comments; returns the first other
// character code (RDEND at the end of input).
int skip_space() {
    for (;;) {
        int c = RDCHAR();
        if (is_space(c)) continue;
        if (is_comment(c)) {
            do c = RDCHAR();
            while (c != RDEOL && c != RDEND);
            continue;
        }
        return c;
    }
}

// The next significant character, left unread.
int peek_significant() {
    // Only the significant character is put back. The blanks, comments and line ends before it are
    // gone, so the current line may have changed; next() allows for that.
    const int c = skip_space();
    PBCHAR();
    return c;
}

// A number: C is its first character (a digit, a sign, or a "." before a
// digit).
int number(std::string_view& token, int c) {
    bool integer = true;
    bool signed_ = false;
    bool fraction = false;  // a "." has been taken
    if (c == '+' || c == '-') {
        signed_ = true;
        add(c);
        c = RDCHAR();
        if (!is_digit(c) && c != '.') return bad(token, " Misplaced character");
    }
    if (c == '.') {
        const int d = RDCHAR();
        if (!is_digit(d)) return bad(token, " Misplaced character");
        add('.');
        integer = false;
        fraction = true;
        c = d;
    }
    // After a leading "." this loop takes the fraction, otherwise the whole part. "12.5" leaves it
    // with 12 and the block below adds ".5", while ".5" is complete here.
    while (is_digit(c)) {
        add(c);
        c = RDCHAR();
    }
    if (c == '.' && !fraction) {
        add('.');
        integer = false;
        c = RDCHAR();
        while (is_digit(c)) {
            add(c);
            c = RDCHAR();
        }
    }
    if (c == '.') return bad(token, " Misplaced character");
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
        // The exponent letter is kept as D whichever was typed, so "1.5e3" becomes "1.5D3";
        // store() turns it into E for strtod.
        add('D');
        integer = false;
        c = RDCHAR();
        if (c == '+' || c == '-') {
            add(c);
            c = RDCHAR();
        }
        if (!is_digit(c)) return bad(token, " Misplaced character");
        while (is_digit(c)) {
            add(c);
            c = RDCHAR();
        }
    }
    if (c == '*') {
        // The "*" is consumed but not kept: "3*" gives the token "3".
        token = token_text();
        if (signed_ || !integer) return bad(token, token, " is a bad repeat count");
        std::int64_t n = 0;
        for (char d : token) {
            n = n * 10 + (d - '0');
            // Leaving as soon as the limit is passed keeps n far from overflow however many digits
            // there are.
            if (n > 2147483647) break;
        }
        if (n < 1 || n > 2147483647) return bad(token, token, " is a bad repeat count");
        return RDCOUNT;
    }
    // A letter or "." directly after the number is an error, as in "12AB"; whatever else ended it
    // is put back for the next token.
    if (is_letter(c) || c == '.') return bad(token, " Misplaced character");
    PBCHAR();
    token = token_text();
    return integer ? RDINT : RDREAL;
}

// A quoted text: the opening quote has been read.
int quoted(std::string_view& token) {
    detail::ReaderState& r = state();
    bool overflow = false;
    for (;;) {
        const int c = RDCHAR();
        if (c == '\'') {
            // Two quotes in a row stand for one: 'IT''S' yields IT'S. The second quote has been
            // read here and the first, still in c, is added below.
            if (RDCHAR() != '\'') {
                PBCHAR();
                break;
            }
        } else if (c == RDEOL || c == RDEND) {
            // The end of the line closes the text; the line's padding is not
            // part of it.
            while (r.token_length > 0 && r.token[r.token_length - 1] == ' ') --r.token_length;
            break;
        }
        // Scanning goes on after an overflow so that the rest of the text is not taken for further
        // tokens.
        if (r.token_length >= detail::kQuoteMax) overflow = true;
        else add(c);
    }
    if (overflow) return bad(token, " Too much data in quotes");
    token = token_text();
    return RDQUOT;
}

// A dotted word: the opening "." has been read and C is the next character.
int dotted(std::string_view& token, int c) {
    add('.');
    while (is_letter(c)) {
        add(upper(c));
        c = RDCHAR();
    }
    // ".T." passes with its closing "." in c; ".." fails because token_length is then 1, and ".T"
    // fails because c is not a ".".
    if (c != '.' || state().token_length < 2) return bad(token, " Misplaced character");
    add('.');
    token = token_text();
    return RDDOT;
}

// ---------------------------------------------------------------------------
// The parser.

struct Tok {
    int type;
    std::string text;
    int start;  // column where it began
    int end;    // column of its last character
    int line;   // line number
};

// What statement() reports to the loop in RDNAM: Next when a further assignment may follow, Finish
// when ";" or the end of input was met.
enum class Step { Next, Finish };

struct Parse {
    std::int32_t* table;
    std::string nlname;
    bool semicolon;  // the reading ended at ";"
    bool pending;    // `held` is the name that starts the next assignment
    Tok held;
};

Tok next(Parse& p) {
    detail::ReaderState& r = state();
    if (p.pending) {
        // The name that starts the next assignment was followed by a look at
        // the next character; when that stayed on the name's line, go back
        // to the end of the name so that a listing marks the name alone.
        p.pending = false;
        r.token_start = p.held.start;
        if (!r.end && r.line_number == p.held.line && p.held.end <= r.col) r.col = p.held.end;
        return p.held;
    }
    std::string_view t;
    const int type = RDFLD(t);
    return Tok{type, std::string(t), r.token_start, r.col, r.line_number};
}

bool is_delim(const Tok& t, char c) { return t.type == RDDELIM && t.text.size() == 1 && t.text[0] == c; }
// The end of input arrives as a delimiter with empty text, so both it and ";" end the reading.
bool is_end(const Tok& t) { return t.type == RDDELIM && (t.text.empty() || t.text == ";"); }

// A name can also be a value, such as T for a logical variable; only a following "=" or "(" makes
// it the start of an assignment. Looking may move the reader past blanks and on to a later line.
bool starts_assignment(const Tok& t) {
    if (t.type != RDNAME) return false;
    const int c = peek_significant();
    return c == '=' || c == '(';
}

Step finish(Parse& p, const Tok& end) {
    p.semicolon = end.text == ";";
    return Step::Finish;
}

// An input error: list it, then stop, skip to ";" or go on with the next
// assignment as the options say. AT is the token where it was found.
Step fault(Parse& p, std::string_view message, const Tok& at) {
    RDERR(message);
    if (state().after_error >= 2) reader_fatal(message);
    // When the error lies on the end itself, skipping on would swallow input that follows this
    // reading.
    if (is_end(at)) return finish(p, at);
    for (;;) {
        // Bad tokens met while skipping are passed over without a listing. With after_error 1 only
        // the end stops the loop; with 0 a name followed by "=" or "(" is held for the next
        // statement.
        Tok t = next(p);
        if (is_end(t)) return finish(p, t);
        if (state().after_error == 0 && starts_assignment(t)) {
            p.held = std::move(t);
            p.pending = true;
            return Step::Next;
        }
    }
}

// The subscripts after "(": K receives the element offset. Nothing when they
// are good; otherwise how the reading goes on after the error.
std::optional<Step> subscripts(Parse& p, const NlEntry& e, std::int64_t& k) {
    const std::string v(e.name);
    std::int64_t stride = 1;
    int ns = 0;
    k = 0;
    for (;;) {
        const Tok s = next(p);
        if (is_end(s)) return fault(p, " Premature end", s);
        if (s.type == RDBAD) return fault(p, s.text, s);
        if (s.type == RDDELIM) {
            if (ns == 0 && is_delim(s, ')')) return fault(p, "Missing subscripts for " + v, s);
            return fault(p, s.text + " is misplaced or illegal", s);
        }
        if (s.type != RDINT) return fault(p, " bad subscript value", s);
        // This check must come before lbound[ns] and hbound[ns] are read, as ns would index past
        // the declared dimensions.
        if (ns == e.ndims) return fault(p, "Too name subscripts for " + v, s);
        // Digits beyond 16-bit bounds cannot be inside; stop before overflow.
        std::int64_t value = 0;
        bool inside = true;
        for (char c : s.text) {
            if (!is_digit(c)) continue;
            value = value * 10 + (c - '0');
            if (value > 100000) inside = false;
            if (!inside) break;
        }
        if (s.text[0] == '-') value = -value;
        if (!inside || value < e.lbound[ns] || value > e.hbound[ns])
            return fault(p, s.text + " is outside the dimension limits of " + v, s);
        // The offset counts from 0 with the first subscript running fastest. For bounds 1:3 and
        // 1:4, (2,3) gives (2-1)*1 = 1, the stride becomes 3, and (3-1)*3 = 6 brings K to 7.
        k += (value - e.lbound[ns]) * stride;
        stride *= static_cast<std::int64_t>(e.hbound[ns]) - e.lbound[ns] + 1;
        ++ns;
        const Tok d = next(p);
        if (is_delim(d, ',')) continue;
        if (is_delim(d, ')')) break;
        if (is_end(d)) return fault(p, " Premature end", d);
        if (d.type == RDBAD) return fault(p, d.text, d);
        return fault(p, d.text + " is misplaced or illegal", d);
    }
    if (ns < e.ndims)
        return fault(p, "Missing subscripts for " + v,
                     Tok{RDDELIM, ")", state().token_start, state().col, state().line_number});
    return std::nullopt;
}

// The midpoint between FLT_MAX and 2**128: a double below it rounds to
// FLT_MAX, one at or above it to infinity.
constexpr double kFloatLimit = static_cast<double>(FLT_MAX) + 0x1p103;

// Decodes token T for variable E and stores it in N elements from K.
// Nothing when it worked; otherwise how the reading goes on after the error.
std::optional<Step> store(Parse& p, const NlEntry& e, std::int64_t k, std::int64_t n, const Tok& t) {
    const std::string v(e.name);
    std::string value(static_cast<std::size_t>(e.size), '\0');
    const bool numeric = t.type == RDINT || t.type == RDREAL;
    const bool known = e.type == 'R' || e.type == 'I' || e.type == 'L' || e.type == 'C';
    if (t.type == RDQUOT && e.type != 'C' && known) return fault(p, v + " is not a character variable", t);
    if (t.type == RDSLSH && e.type != 'C' && known) return fault(p, "/ is misplaced or illegal", t);
    if (t.type == RDCOUNT) return fault(p, t.text + " is not valid data input", t);
    switch (e.type) {
        case 'R':
        case 'I': {
            if (t.type == RDDOT) return fault(p, v + " is not a logical variable", t);
            if (!numeric) return fault(p, t.text + " is not valid data input", t);
            // strtod does not know D as an exponent letter, so "1.5D3" is read as "1.5E3", giving
            // 1500.
            std::string text = t.text;
            for (char& c : text)
                if (c == 'D') c = 'E';
            const double x = std::strtod(text.c_str(), nullptr);
            if (e.type == 'I') {
                // The bounds apply before truncation: 2147483647.9 is accepted and becomes
                // 2147483647, while 2147483648 is refused.
                if (!(x > -2147483649.0 && x < 2147483648.0)) return fault(p, t.text + " is out of range for " + v, t);
                const auto i = static_cast<std::int32_t>(x);  // truncation toward zero
                std::memcpy(value.data(), &i, 4);
            } else if (e.size == 8) {
                if (!std::isfinite(x)) return fault(p, t.text + " is out of range for " + v, t);
                std::memcpy(value.data(), &x, 8);
            } else {
                if (!(std::fabs(x) < kFloatLimit)) return fault(p, t.text + " is out of range for " + v, t);
                // Values between FLT_MAX and kFloatLimit become FLT_MAX here, so the cast sees
                // only values in the range of float.
                const float f = std::fabs(x) <= FLT_MAX ? static_cast<float>(x) : (x > 0 ? FLT_MAX : -FLT_MAX);
                std::memcpy(value.data(), &f, 4);
            }
            break;
        }
        case 'L': {
            // Once a leading "." is dropped the first letter alone decides: T, TRUE and .TRUE. all
            // store 1. Testing capitals is enough, because RDFLD has raised names and dotted
            // words.
            std::string_view w = t.text;
            if (t.type == RDDOT) w.remove_prefix(1);
            std::int32_t b = 0;
            if ((!w.empty() && w[0] == 'F') || t.text == "0") b = 0;
            else if ((!w.empty() && w[0] == 'T') || t.text == "1") b = 1;
            else return fault(p, t.text + " is not a logical constant", t);
            std::memcpy(value.data(), &b, 4);
            break;
        }
        case 'C':
            if (t.type != RDQUOT) return fault(p, t.text + " is not a character constant", t);
            if (t.text.size() > value.size()) return fault(p, "Input string too long for " + v, t);
            // A short text is padded with blanks to the element size: AB in a 4-byte element is
            // stored as AB and two blanks.
            value.assign(value.size(), ' ');
            value.replace(0, t.text.size(), t.text);
            break;
        default:
            if (numeric) return fault(p, v + " is not a numeric variable", t);
            return fault(p, v + " has illegal data type", t);
    }
    // Checked before a byte is copied, so a repeated value is stored in full or not at all. With 5
    // elements, K 3 and N 3 make 6 and are refused.
    if (k + n > e.count) return fault(p, " Too much data for " + v, t);
    auto* base = static_cast<unsigned char*>(e.storage);
    for (std::int64_t i = 0; i < n; ++i)
        std::memcpy(base + static_cast<std::size_t>(k + i) * static_cast<std::size_t>(e.size), value.data(),
                    value.size());
    RDSET(p.table, e.number);
    return std::nullopt;
}

// The values after "=", from element K.
Step values(Parse& p, const NlEntry& e, std::int64_t k) {
    // `expecting` is true while a value is due, and a comma met then skips an element, which keeps
    // its old content. In "A=1,,3" the 1 goes to offset 0, the second comma moves K from 1 to 2,
    // and the 3 goes to offset 2.
    bool expecting = true;
    // K stops at e.count, so omitted values past the end are accepted, while a value given there
    // fails the size check in store().
    auto skip = [&e](std::int64_t& at, std::int64_t n) { at = at + n < e.count ? at + n : e.count; };
    for (;;) {
        Tok t = next(p);
        if (is_end(t)) return finish(p, t);
        if (t.type == RDBAD) return fault(p, t.text, t);
        if (t.type == RDDELIM) {
            if (!is_delim(t, ',')) return fault(p, t.text + " is misplaced or illegal", t);
            if (expecting) skip(k, 1);
            expecting = true;
            continue;
        }
        if (starts_assignment(t)) {
            p.held = std::move(t);
            p.pending = true;
            return Step::Next;
        }
        std::int64_t n = 1;
        if (t.type == RDCOUNT) {
            n = std::strtoll(t.text.c_str(), nullptr, 10);
            Tok w = next(p);
            // "n*" with no value: n elements left as they are.
            if (is_end(w)) return finish(p, w);
            if (w.type == RDBAD) return fault(p, w.text, w);
            if (is_delim(w, ',')) {
                // The comma belongs to the count: "A=2*,5" skips offsets 0 and 1 and puts 5 at
                // offset 2.
                skip(k, n);
                expecting = true;
                continue;
            }
            if (w.type == RDDELIM) return fault(p, w.text + " is misplaced or illegal", w);
            if (starts_assignment(w)) {
                p.held = std::move(w);
                p.pending = true;
                return Step::Next;
            }
            // A second count, as in "2*3*", also arrives here and is refused by store().
            t = std::move(w);
        }
        if (const auto step = store(p, e, k, n, t)) return *step;
        skip(k, n);
        expecting = false;
    }
}

Step statement(Parse& p) {
    // Clearing this gives each statement its own listing; within one, RDERR shows only the first
    // error.
    state().listed = false;
    Tok t = next(p);
    if (is_end(t)) return finish(p, t);
    if (t.type == RDBAD) return fault(p, t.text, t);
    if (t.type != RDNAME) return fault(p, t.text + " is misplaced or illegal", t);
    if (t.text.size() > 6) return fault(p, t.text + " is an illegal name", t);
    const int number = NLFIND(p.table, t.text);
    if (number == 0) return fault(p, t.text + "  is not in NAMELIST " + p.nlname, t);
    NlEntry e{};
    if (!NLXTRC(e, p.table, number)) reader_fatal(" RDNAM: bad NAMELIST table");
    std::int64_t k = 0;
    t = next(p);
    if (is_delim(t, '(')) {
        if (e.ndims == 0) return fault(p, "( is not dimensioned", t);
        if (const auto step = subscripts(p, e, k)) return *step;
        t = next(p);
    }
    // Before the "=" an end is an error, while in values() it closes the assignment normally.
    if (is_end(t)) return fault(p, " Premature end", t);
    if (t.type == RDBAD) return fault(p, t.text, t);
    if (!is_delim(t, '=')) return fault(p, "= is misplaced or illegal", t);
    return values(p, e, k);
}

}  // namespace

int RDFLD(std::string_view& token) {
    detail::ReaderState& r = state();
    // The token buffer is reused from here on, so a view returned by an earlier call no longer
    // holds; next() copies the text for that reason.
    r.token_length = 0;
    const int c = skip_space();
    r.token_start = r.col;
    if (c == RDEND) {
        token = {};
        return RDDELIM;
    }
    if (is_letter(c)) {
        int d = c;
        do {
            add(upper(d));
            d = RDCHAR();
        } while (is_letter(d) || is_digit(d));
        PBCHAR();
        token = token_text();
        return RDNAME;
    }
    if (is_digit(c) || c == '+' || c == '-') return number(token, c);
    if (c == '.') {
        const int d = RDCHAR();
        if (is_digit(d)) {
            // The digit goes back so that number() can check for it after the "." itself.
            PBCHAR();
            return number(token, c);
        }
        return dotted(token, d);
    }
    if (c == '\'') return quoted(token);
    if (c == '/' || c == '(' || c == ')' || c == ',' || c == ';' || c == '=') {
        add(c);
        token = token_text();
        return c == '/' ? RDSLSH : RDDELIM;
    }
    return bad(token, " Illegal character");
}

void RDERR(std::string_view message) {
    detail::ReaderState& r = state();
    // Recorded before the listing test, so the status reports the error even when nothing is
    // printed.
    r.error = true;
    if (!r.list || r.listed) return;
    r.listed = true;
    MESAGE(message);
    int width = 2;
    // Two digits serve line numbers up to 99 and each further digit adds one: 1234 gives width 4.
    for (int n = r.line_number; n >= 100; n /= 10) ++width;
    platform::write_record(6, " line " + fmt::I(r.line_number, width) + ":" +
                                  visible_columns(std::string_view(r.line, detail::kLineColumns)));
    // The column can be 0 after a character is put back, or one past the line at its end, so both
    // marks are held within the line.
    int last = r.col < 1 ? 1 : (r.col > detail::kLineColumns ? detail::kLineColumns : r.col);
    int first = r.token_start < 1 ? 1 : (r.token_start > detail::kLineColumns ? detail::kLineColumns : r.token_start);
    // Looking ahead may have moved the column to a later line than the one where the token
    // started.
    if (first > last) first = last;
    platform::write_record(6, " columns:" + fmt::X(width - 2) + fmt::X(first - 1) +
                                  std::string(static_cast<std::size_t>(last - first + 1), '?'));
}

void RDNAM(int unit, std::int32_t* table, int options, std::int32_t& status) {
    const std::string_view name = NLNAME(table);
    if (name.empty()) reader_fatal(" RDNAM: bad NAMELIST table");
    // A negative unit is allowed: RDCRD then reads only an alternate file opened earlier.
    if (unit >= 0 && unit != 5) reader_fatal(" Rdnam: input unit not supported");

    // Widened first, since negating the smallest int would overflow.
    std::int64_t digits = options;
    if (digits < 0) digits = -digits;
    detail::ReaderState& r = state();
    // Each decimal digit is a switch and the sign is ignored. 1011 echoes lines, lists errors,
    // resumes at the next assignment after an error, and prints the title; a 1 in the hundreds
    // also lists, but skips to the end instead.
    r.echo = digits % 10 == 1;
    r.list = digits / 10 % 10 == 1 || digits / 100 % 10 == 1;
    const std::int64_t hundreds = digits / 100 % 10;
    r.after_error = hundreds == 0 ? 0 : (hundreds == 1 ? 1 : 2);
    r.error = false;
    r.listed = false;
    const std::int64_t thousands = digits / 1000 % 10;
    if (thousands != 0)
        platform::write_record(6,
                               std::string(thousands == 1 ? " " : "1") + "RDNAM read of NAMELIST " + std::string(name));

    Parse p{table, std::string(name), false, false, Tok{}};
    BGNRD(unit);
    RDCLR(table);
    while (statement(p) == Step::Next) {}
    // 0 means ";" was reached without errors, 1 that there were errors, 2 that the input ended
    // without ";", and 3 both.
    status = (p.semicolon ? 0 : 2) + (r.error ? 1 : 0);
}

}  // namespace zelk
