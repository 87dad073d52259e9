#include "report/inputs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "diag/errout.hpp"
#include "platform/input_file.hpp"
#include "platform/text.hpp"

namespace zelk {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower_ascii(c);
    return out;
}

// Blanks between the items of the group; line ends are read apart.
constexpr std::string_view kBlanks = " \t\r\f\v";
bool is_blank(char c) { return kBlanks.find(c) != std::string_view::npos; }
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Where the group can start: "&" at the start of a token, then the group
// name without regard to case, then a character that cannot go on a name.
// The scanner's find_group and the limits below agree through this.
bool group_starts_at(std::string_view t, std::size_t pos, std::string_view group) {
    if (t[pos] != '&' || !(pos == 0 || is_blank(t[pos - 1]) || t[pos - 1] == '\n')) return false;
    const std::size_t n = group.size();
    const char after = pos + 1 + n < t.size() ? t[pos + 1 + n] : '\n';
    return lower(t.substr(pos + 1, n)) == group && !is_name_char(after);
}

// A cursor over the file text that knows its line number.
class Scanner {
public:
    Scanner(std::string_view text, std::string_view source) : t_(text), source_(source) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw InputError(std::string(source_) + ":" + std::to_string(line_) + ": " + what);
    }

    bool at_end() const { return pos_ >= t_.size(); }
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < t_.size() ? t_[pos_ + ahead] : '\0'; }
    void advance() {
        if (t_[pos_] == '\n') ++line_;
        ++pos_;
    }
    int line() const { return line_; }

    // Skips blanks, tabs, line ends and comments; commas are reported.
    // Returns the number of commas passed.
    int skip_separators() {
        int commas = 0;
        while (!at_end()) {
            char c = peek();
            if (is_blank(c) || c == '\n') advance();
            else if (c == ',') {
                ++commas;
                advance();
            } else if (c == '!') {
                while (!at_end() && peek() != '\n') advance();
            } else break;
        }
        return commas;
    }

    std::string word() {
        std::string w;
        while (!at_end() && is_name_char(peek())) {
            w.push_back(peek());
            advance();
        }
        return w;
    }

    // Moves past the line on which the group starts: finds "&inputs" at the
    // start of a token, skipping every line before it.
    void find_group(std::string_view group) {
        while (!at_end()) {
            if (group_starts_at(t_, pos_, group)) {
                for (std::size_t i = 0; i <= group.size(); ++i) advance();
                return;
            }
            advance();
        }
        throw InputError(std::string(source_) + ": no &INPUTS group in the file");
    }

private:
    std::string_view t_;
    std::string_view source_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

struct Target {
    std::int32_t* values;
    int size;
};

Target target_for(Inputs& in, const std::string& lname) {
    if (lname == "ip") return {in.IP, 2};
    if (lname == "ldate") return {in.LDATE, 6};
    if (lname == "adate") return {in.ADATE, 6};
    if (lname == "nrev") return {&in.NREV, 1};
    if (lname == "iopt") return {&in.IOPT, 1};
    return {nullptr, 0};
}

// Reads an optionally signed decimal integer that must fit 32 bits. The
// token ends at a separator, "&", "/", "!" or the end of the text.
bool integer_token(Scanner& s, std::string& text) {
    text.clear();
    while (!s.at_end()) {
        char c = s.peek();
        if (is_blank(c) || c == '\n' || c == ',' || c == '&' || c == '/' || c == '!') break;
        text.push_back(c);
        s.advance();
    }
    return !text.empty();
}

std::int64_t to_int(const Scanner& s, const std::string& token, const std::string& name) {
    std::size_t i = 0;
    bool neg = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) neg = token[i++] == '-';
    if (i == token.size()) s.fail("value '" + token + "' for " + name + " is not an integer");
    std::int64_t v = 0;
    for (; i < token.size(); ++i) {
        char c = token[i];
        if (c < '0' || c > '9') s.fail("value '" + token + "' for " + name + " is not an integer");
        v = v * 10 + (c - '0');
        if (v > 2147483648LL) s.fail("value '" + token + "' for " + name + " is too large for a 32-bit integer");
    }
    v = neg ? -v : v;
    if (v > std::numeric_limits<std::int32_t>::max())
        s.fail("value '" + token + "' for " + name + " is too large for a 32-bit integer");
    return v;
}

constexpr std::string_view kGroup = "inputs";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The limits of a data file, checked as its bytes arrive.
class Limits {
public:
    explicit Limits(std::string_view source) : source_(source) {}

    void feed(std::string_view more) {
        bytes_ += more.size();
        if (bytes_ > kMaxDataFileBytes)
            fail(": the file is larger than the limit of " + std::to_string(kMaxDataFileBytes) + " bytes");
        for (char c : more) {
            if (c == '\n') {
                end_line();
                continue;
            }
            if (++length_ > kMaxDataFileLine)
                fail(":" + std::to_string(lines_ + 1) + ": the line is longer than the limit of " +
                     std::to_string(kMaxDataFileLine) + " characters");
            if (!group_) line_.push_back(c);
        }
    }
    void finish() {
        if (length_ > 0) end_line();
    }

private:
    [[noreturn]] void fail(const std::string& what) const { throw InputError(std::string(source_) + what); }

    void end_line() {
        ++lines_;
        if (!group_) {
            for (std::size_t k = 0; k < line_.size() && !group_; ++k) group_ = group_starts_at(line_, k, kGroup);
            if (!group_ && lines_ >= kMaxLinesBeforeGroup)
                fail(": no &INPUTS group in the first " + std::to_string(kMaxLinesBeforeGroup) +
                     " lines (the limit of lines before the group)");
            line_.clear();
        }
        length_ = 0;
    }

    std::string_view source_;
    std::size_t bytes_ = 0;
    std::size_t length_ = 0;  // of the current line
    int lines_ = 0;           // complete lines
    bool group_ = false;      // the group has started
    std::string line_;        // the current line, until the group starts
};

// The optional subscript after a name: the first element the values fill.
int read_subscript(Scanner& s, const Target& t, const std::string& uname) {
    while (!s.at_end() && is_blank(s.peek())) s.advance();
    int first = 1;
    if (s.peek() == '(') {
        s.advance();
        std::string sub;
        while (!s.at_end() && s.peek() != ')' && s.peek() != '\n') {
            sub.push_back(s.peek());
            s.advance();
        }
        if (s.peek() != ')') s.fail("unclosed subscript after " + uname);
        s.advance();
        // Trimmed as a view: erasing blanks one at a time from the front
        // of the string took quadratic time on a long run of them.
        const std::string_view subv = trim(sub, kBlanks);
        const std::int64_t k = to_int(s, std::string(subv), uname + " subscript");
        if (k < 1 || k > t.size)
            s.fail("subscript " + std::to_string(k) + " is outside " + uname + "(1:" + std::to_string(t.size) + ")");
        first = static_cast<int>(k);
    }
    return first;
}

// The value list after "name =": values, r*v repeats and null values
// between commas, from element `first` on.
void read_values(Scanner& s, const Target& t, const std::string& uname, int first) {
    int next = first;          // 1-based element that the next value fills
    bool after_value = false;  // a value was read since the last comma
    for (;;) {
        // Separators: each comma beyond the one that ends a value is a null value.
        int commas = 0;
        while (!s.at_end()) {
            char ch = s.peek();
            if (is_blank(ch) || ch == '\n') s.advance();
            else if (ch == ',') {
                ++commas;
                s.advance();
            } else if (ch == '!') {
                while (!s.at_end() && s.peek() != '\n') s.advance();
            } else break;
        }
        const int nulls = after_value ? commas - 1 : commas;
        if (nulls > 0) next += nulls;
        after_value = false;
        if (s.at_end()) break;
        char ch = s.peek();
        if (ch == '&' || ch == '/') break;
        // A name followed by "=" or "(" starts the next assignment.
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) break;

        std::string token;
        integer_token(s, token);
        std::int64_t repeat = 1;
        std::string value = token;
        if (auto star = token.find('*'); star != std::string::npos) {
            repeat = to_int(s, token.substr(0, star), uname + " repeat count");
            if (repeat < 1) s.fail("repeat count '" + token.substr(0, star) + "' for " + uname + " must be positive");
            value = token.substr(star + 1);
        }
        const bool null_value = value.empty();  // "r*" alone: r null values
        std::int32_t v = null_value ? 0 : static_cast<std::int32_t>(to_int(s, value, uname));
        if (next - 1 + repeat > t.size)
            s.fail("too many values for " + uname + " (it has " + std::to_string(t.size) +
                   (t.size == 1 ? " element)" : " elements)"));
        for (std::int64_t r = 0; r < repeat; ++r) {
            if (!null_value) t.values[next - 1] = v;
            ++next;
        }
        after_value = true;
    }
}

}  // namespace

Inputs parse_inputs(std::string_view text, std::string_view source) {
    if (const std::string wide = platform::wide_text_problem(text); !wide.empty())
        throw InputError(std::string(source) + ": the file " + wide);
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    Limits limits(source);
    limits.feed(text);
    limits.finish();

    Inputs in;
    Scanner s(text, source);
    s.find_group(kGroup);

    for (;;) {
        s.skip_separators();
        if (s.at_end()) s.fail("end of file before the end of group INPUTS (&END or /)");
        char c = s.peek();
        if (c == '/') return in;
        if (c == '&') {
            s.advance();
            const std::string w = s.word();
            if (lower(w) == "end") return in;
            s.fail("'&" + w + "' inside group INPUTS (expected &END)");
        }
        if (!is_name_char(c)) s.fail(std::string("unexpected character '") + c + "' in group INPUTS");

        const std::string name = s.word();
        const std::string lname = lower(name);
        Target t = target_for(in, lname);
        if (!t.values) s.fail("'" + name + "' is not a variable of group INPUTS (IP, LDATE, ADATE, NREV, IOPT)");

        std::string uname = name;
        for (char& ch : uname)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');

        const int first = read_subscript(s, t, uname);
        while (!s.at_end() && is_blank(s.peek())) s.advance();
        if (s.peek() != '=') s.fail("'=' expected after " + uname);
        s.advance();

        read_values(s, t, uname, first);
    }
}

Inputs read_inputs_file(const std::string& path) {
    // Opened without waiting for a FIFO's writer; then read like any pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        throw InputError("cannot open data file '" + path + "': " + std::strerror(err));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
        throw InputError("cannot read data file '" + path +
                         "': " + std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    std::string text;
    Limits limits(path);
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            throw InputError("cannot read data file '" + path + "': " + std::strerror(err));
        }
        if (n == 0) break;
        std::string_view chunk(buf, static_cast<std::size_t>(n));
        if (text.empty()) {
            // Told before the limits, which a wide encoding's NULs may break.
            if (const std::string wide = platform::wide_text_problem(chunk); !wide.empty())
                throw InputError(path + ": the file " + wide);
        }
        if (text.empty() && chunk.starts_with(kByteOrderMark)) chunk.remove_prefix(kByteOrderMark.size());
        limits.feed(chunk);
        text.append(chunk);
    }
    limits.finish();
    return parse_inputs(text, path);
}

std::string clean_file_name(std::string_view typed) {
    typed = trim(typed, " \t\r\n");
    if (typed.size() >= 2 && (typed.front() == '\'' || typed.front() == '"') && typed.back() == typed.front()) {
        typed.remove_prefix(1);
        typed.remove_suffix(1);
    }
    return std::string(typed);
}

}  // namespace zelk
