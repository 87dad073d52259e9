#include "bodies/constants_file.hpp"

#include <atomic>
#include <exception>
#include <mutex>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "namelist/namelist.hpp"

namespace zelk {

namespace {

constinit std::atomic<bool> g_applied{false};
std::once_flag g_once;

constexpr std::string_view kFileName = "j2000data";

// Registers one variable and its dimensions, first dimension first.
void var(std::int32_t* table, std::string_view name, char type, int size, void* storage) {
    NLVAR(table, name, type, size, storage);
}
void var(std::int32_t* table, std::string_view name, char type, int size, void* storage, int lo1, int hi1) {
    NLVAR(table, name, type, size, storage);
    NLDIM(table, lo1, hi1);
}
void var(std::int32_t* table, std::string_view name, char type, int size, void* storage, int lo1, int hi1, int lo2,
         int hi2) {
    NLVAR(table, name, type, size, storage);
    NLDIM(table, lo1, hi1);
    NLDIM(table, lo2, hi2);
}

// The namelist work areas stay registered only while a reading lasts: the
// registry holds the addresses of the variables' storage.
class ClosedAfterwards {
public:
    explicit ClosedAfterwards(std::int32_t* table) : table_(table) {}
    ~ClosedAfterwards() { NLCLOS(table_); }
    ClosedAfterwards(const ClosedAfterwards&) = delete;
    ClosedAfterwards& operator=(const ClosedAfterwards&) = delete;

private:
    std::int32_t* table_;
};

// The work of PLCNRD: the file is read into a copy of the live tables, which
// replaces them only when the whole file has been read, so that a faulty
// file leaves no half-applied values behind for other threads.
void load(std::string_view file) {
    BodyTables work = detail::tables_for_loader();
    const detail::ConstantsRead r = detail::read_constants_file(work, file, j2_switched_off());
    if (!r.found) return;
    detail::tables_for_loader() = work;
    if (r.j2off_set) switch_j2(r.j2off);
}

// The once-only application of a file. The exception is carried out of
// call_once by hand so that the once flag counts as done even when the
// reading fails. Returns true when this call did the work.
bool apply_once(std::string_view file) {
    bool ran = false;
    std::exception_ptr failure;
    std::call_once(g_once, [&failure, &ran, file] {
        ran = true;
        try {
            load(file);
        } catch (...) {
            failure = std::current_exception();
        }
        g_applied.store(true, std::memory_order_release);
    });
    if (failure) std::rethrow_exception(failure);
    return ran;
}

}  // namespace

namespace detail {

void plconn_register(std::int32_t* table, char* area, BodyTables& t, std::int32_t* j2off) {
    constexpr char R = 'R', I = 'I', L = 'L', C = 'C';
    constexpr int R8 = 8, I4 = 4, L4 = 4, C12 = NAMELEN;
    NLOPEN(table, PLCONN_WORDS, area, PLCONN_BYTES, "plconn");

    // Mean elements of planets 1..12 (coefficient j of planet k is (k, j)).
    var(table, "aa", R, R8, t.aa, 1, 12, 1, 2);
    var(table, "ee", R, R8, t.ee, 1, 12, 1, 3);
    var(table, "ii", R, R8, t.ii, 1, 12, 1, 3);
    var(table, "oo", R, R8, t.oo, 1, 12, 1, 3);
    var(table, "ww", R, R8, t.ww, 1, 12, 1, 3);
    var(table, "mm", R, R8, t.mm, 1, 12, 1, 3);
    // Rotation model of bodies 0..12.
    var(table, "vv", R, R8, t.vv, 0, 12);
    var(table, "rr", R, R8, t.rr, 1, 3, 0, 12);
    var(table, "dd", R, R8, t.dd, 1, 3, 0, 12);
    // Physical constants of the Sun and the planets.
    var(table, "plgm", R, R8, t.plgm, 0, 12);
    var(table, "plr", R, R8, t.plr, 0, 12);
    var(table, "plrot", R, R8, t.plrot, 0, 12);
    var(table, "plobl", R, R8, t.plobl, 0, 12);
    var(table, "nsatpl", I, I4, t.nsatpl, 0, 12);
    var(table, "plflat", R, R8, t.plflat, 0, 12);
    var(table, "plname", C, C12, t.plname, 0, 12);
    // Fixed frame vectors.
    var(table, "epv", R, R8, t.epv, 1, 3);
    var(table, "eve", R, R8, t.eve, 1, 3);
    var(table, "epv50", R, R8, t.epv50, 1, 3);
    var(table, "eve50", R, R8, t.eve50, 1, 3);
    var(table, "ecl50", R, R8, t.ecl50, 1, 3);
    // Kept, and the J2 switch.
    var(table, "au", R, R8, &t.au);
    var(table, "obliq", R, R8, &t.obliq);
    var(table, "etmutc", R, R8, &t.etmutc);
    var(table, "j2off", L, L4, j2off);
    var(table, "ipmax", I, I4, &t.ipmax);
    var(table, "astlst", I, I4, t.astlst, 1, 12);
    var(table, "lunlst", I, I4, &t.lunlst);
    var(table, "ring", R, R8, t.ring, 1, 5);
    var(table, "dptilt", R, R8, t.dptilt, 0, 12);
    var(table, "dplong", R, R8, t.dplong, 0, 12);
    var(table, "dpoffs", R, R8, t.dpoffs, 1, 3, 0, 12);
    // Satellites of planets 3..9: blocks of the one satellite table.
    struct Block {
        std::string_view cons, name;
        int planet, count;
    };
    constexpr Block blocks[] = {{"s3cons", "mo3nam", 3, 1},  {"s4cons", "mo4nam", 4, 2}, {"s5cons", "mo5nam", 5, 16},
                                {"s6cons", "mo6nam", 6, 11}, {"s7cons", "mo7nam", 7, 5}, {"s8cons", "mo8nam", 8, 2},
                                {"s9cons", "mo9nam", 9, 1}};
    for (const Block& b : blocks) {
        const int k = SATELLITE_FIRST[b.planet - 1] - 1;
        var(table, b.cons, R, R8, t.satcon[k], 1, 3, 1, b.count);
        var(table, b.name, C, C12, t.satnam[k], 1, b.count);
    }
}

ConstantsRead read_constants_file(BodyTables& t, std::string_view file, bool j2off) {
    ConstantsRead r;
    r.j2off = j2off;
    if (!FILXST(file)) return r;

    std::int32_t table[PLCONN_WORDS];
    char area[PLCONN_BYTES];
    std::int32_t j2 = j2off ? 1 : 0;
    plconn_register(table, area, t, &j2);
    ClosedAfterwards closing(table);

    bool dump;
    ITRACE(dump, "plcnrd");
    if (dump) [[unlikely]]
        NLDUMP(table, TRACE.unit, " ");

    RDOPEN(file);
    RDNAM(-1, table, PLCONN_OPTIONS, r.status);
    r.found = true;
    r.j2off_set = RDTST(table, NLFIND(table, "j2off"));
    r.j2off = r.j2off_set ? j2 != 0 : j2off;
    return r;
}

}  // namespace detail

void PLCNRD() {
    if (g_applied.load(std::memory_order_acquire)) [[likely]]
        return;
    apply_once(kFileName);
}

bool apply_constants_file(const std::string& path) {
    if (g_applied.load(std::memory_order_acquire)) return false;
    if (path.empty() || !FILXST(path)) throw InputError("cannot read constants file '" + path + "': no such file");
    // Unlike PLCNRD, a failed reading leaves the once flag unset: it changed
    // no table and no computation has started, so the caller may correct
    // the file and try again (or PLCON read the working directory's).
    bool ran = false;
    try {
        std::call_once(g_once, [&ran, &path] {
            load(path);
            ran = true;
            g_applied.store(true, std::memory_order_release);
        });
    } catch (...) {
        detail::reset_reader();  // the file may still be open mid-reading
        throw;
    }
    return ran;
}

void PLCON() { PLCNRD(); }

bool constants_file_applied() { return g_applied.load(std::memory_order_acquire); }

std::string_view constants_file_name() { return kFileName; }

}  // namespace zelk
