// Namelist tables: opening, registering, dimensions, lookups, set marks and
// the dump.
#include <cstring>
#include <string>
#include <vector>

#include "diag/errout.hpp"
#include "namelist/namelist.hpp"
#include "platform/console.hpp"
#include "platform/format.hpp"
#include "platform/text.hpp"

namespace zelk {
namespace {

// Header byte offsets of the primary table.
constexpr int kId = 0;
// Must equal the handle in the registry record, which is how find_table ties these words to one
// particular opening of the table.
constexpr int kHandle = 4;
constexpr int kNa = 8;
constexpr int kNb = 10;
constexpr int kNlnl = 12;
constexpr int kOrd = 13;
constexpr int kEnts = 14;
constexpr int kFgsub = 16;
constexpr int kLgsub = 18;
constexpr int kL2sub = 20;
// The header fills words 1 to 6 (24 bytes), so the first entry starts at word 7, byte offset 24.
constexpr int kFirstEntryWord = 7;  // words count from 1
constexpr int kEntryWords = 3;
constexpr int kMaxDims = 7;
// NA and NB each have two bytes in the header, so 65535 is the largest size that can be stored.
constexpr int kMaxArea = 65535;

// Entry field offsets.
constexpr int kNamsub = 0;
constexpr int kNamlen = 2;
constexpr int kSubs = 3;
constexpr int kType = 4;
constexpr int kSet = 5;
constexpr int kSize = 6;
constexpr int kDimsub = 8;
constexpr int kVar = 10;

// Stores the low N bytes of VALUE at ADDR, least significant first.
void I4PUT(unsigned char* addr, int n, std::uint32_t value) {
    // A negative bound converted to unsigned keeps its two's complement bytes: -5 with N = 2 is
    // stored as FB FF, which I4GETS turns back into -5.
    for (int i = 0; i < n; ++i) addr[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Fetches an unsigned N-byte integer from ADDR.
std::uint32_t I4GET(const unsigned char* addr, int n) {
    // N may be at most 4, since the shift must stay below the 32 bits of the result.
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(addr[i]) << (8 * i);
    return v;
}

// Fetches a signed 2-byte integer.
int I4GETS(const unsigned char* addr) {
    const auto v = static_cast<std::int32_t>(I4GET(addr, 2));
    // Values with bit 15 set are negative: FB FF reads as 65531, and 65531 - 65536 = -5.
    return v >= 0x8000 ? v - 0x10000 : v;
}

// Folds only a to z and leaves every other byte alone, whatever the locale. NLVAR and NLFIND must
// both use it, or a registered name would not be found again.
char CUPPER(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// One open table: where its secondary area and its variables are.
struct TableRecord {
    const unsigned char* table;
    // Points into the caller's work area. The record does not own it, so it must outlive the open
    // table.
    unsigned char* area;
    std::uint32_t handle;
    int na;
    int nb;
    // Its length must equal ENTS; find_table rejects the table otherwise. Entry n uses index n -
    // 1.
    std::vector<void*> storage;  // by entry, in registration order
};

// Open tables of this thread, keyed by the table's address and handle.
constinit thread_local std::vector<TableRecord> t_registry;
// Increases with each opening on this thread, so reopening a table gives it a new handle. NLOPEN
// skips 0 when the counter wraps.
constinit thread_local std::uint32_t t_last_handle = 0;

const unsigned char* bytes(const std::int32_t* table) { return reinterpret_cast<const unsigned char*>(table); }
unsigned char* bytes(std::int32_t* table) { return reinterpret_cast<unsigned char*>(table); }

// Words count from 1: word 1 is at byte 0, word 7 at byte 24. WORD must be at least 1, because 0
// would wrap to a huge offset.
std::size_t word_offset(int word) { return static_cast<std::size_t>(word - 1) * 4; }

// The record of an open, consistent table, or null. Every later access to
// the areas stays inside the sizes kept in the record.
TableRecord* find_table(const std::int32_t* table) {
    // Rejects null and foreign memory before the handle and the counters are read from the header.
    if (!NLTSOK(table)) return nullptr;
    const unsigned char* t = bytes(table);
    const std::uint32_t handle = I4GET(t + kHandle, 4);
    for (TableRecord& r : t_registry) {
        // Both keys must agree. A header copied to another address fails on the address, and
        // leftover words of an earlier opening fail on the handle.
        if (r.table != t || r.handle != handle) continue;
        const int na = static_cast<int>(I4GET(t + kNa, 2));
        const int nb = static_cast<int>(I4GET(t + kNb, 2));
        const int nlnl = static_cast<int>(I4GET(t + kNlnl, 1));
        const int ents = static_cast<int>(I4GET(t + kEnts, 2));
        const int fgsub = static_cast<int>(I4GET(t + kFgsub, 2));
        const int lgsub = static_cast<int>(I4GET(t + kLgsub, 2));
        const auto l2sub = static_cast<std::int64_t>(I4GET(t + kL2sub, 4));
        // The caller can overwrite the header, so its sizes are checked against the record, and
        // the header text "*NLT:" name ":" must fit in NB.
        if (na != r.na || nb != r.nb || nlnl < 1 || nlnl + 6 > nb) return nullptr;
        // Entries grow up from word 7 while dimension pairs grow down from NA. With two entries
        // FGSUB must be 7 + 3 * 2 = 13. FGSUB = LGSUB + 1 is allowed and means that the table is
        // full.
        if (fgsub != kFirstEntryWord + kEntryWords * ents || fgsub > lgsub + 1 || lgsub > na) return nullptr;
        if (l2sub < nlnl + 6 || l2sub > nb) return nullptr;
        if (static_cast<std::size_t>(ents) != r.storage.size()) return nullptr;
        // The pointer leads into the registry vector, so it is good only until a table is opened
        // or closed on this thread.
        return &r;
    }
    return nullptr;
}

[[noreturn]] void bad_table() { ERROUT(" RDNAM: bad NAMELIST table"); }

// Entry 1 starts at byte 24, entry 2 at byte 36. NUMBER is not checked here; callers keep it
// within 1 to ENTS.
unsigned char* entry_at(unsigned char* t, int number) {
    return t + word_offset(kFirstEntryWord + kEntryWords * (number - 1));
}
const unsigned char* entry_at(const unsigned char* t, int number) {
    return t + word_offset(kFirstEntryWord + kEntryWords * (number - 1));
}

}  // namespace

// Makes all its checks before touching anything, then creates or reuses the registry record, and
// last writes both headers from the values in that record, so that find_table sees them agree.
void NLOPEN(std::int32_t* table, int na, char* area, int nb, std::string_view name) {
    const auto nlnl = static_cast<std::int64_t>(name.size());
    if (nlnl < 1 || nlnl > 255) ERROUT("Namelist name length = " + integer_text(nlnl) + ", not in ( 1, 255 ).");
    // The header "*NLT:" name ":" takes NLNL + 6 bytes.
    if (static_cast<std::int64_t>(nb) < nlnl + 6)
        ERROUT(integer_text(nb) + " bytes for namelist character buffer insufficient:");
    // Six words hold just the header. With NA = 6, LGSUB is 6 and FGSUB 7, a valid table that is
    // already full.
    if (na < 6) ERROUT(integer_text(na) + " 4-byte words for main namelist table insufficient");
    if (table == nullptr || area == nullptr) bad_table();
    // The cut comes before the record and the header are filled, so both hold the same size.
    if (na > kMaxArea) na = kMaxArea;
    if (nb > kMaxArea) nb = kMaxArea;

    unsigned char* t = bytes(table);
    auto* a = reinterpret_cast<unsigned char*>(area);
    TableRecord* rec = nullptr;
    // Matches by address alone, since the handle in the words may be stale or garbage at this
    // point. This keeps one record at most for each address.
    for (TableRecord& r : t_registry)
        if (r.table == t) rec = &r;
    if (rec == nullptr) {
        t_registry.push_back(TableRecord{t, a, 0, na, nb, {}});
        rec = &t_registry.back();
    }
    // A fresh handle even for a reused record; 0 is passed over after 4294967295.
    if (++t_last_handle == 0) t_last_handle = 1;
    rec->area = a;
    rec->handle = t_last_handle;
    rec->na = na;
    rec->nb = nb;
    rec->storage.clear();

    // Clears the header words only. NLVAR clears the words of each entry as it takes them.
    std::memset(t, 0, word_offset(kFirstEntryWord));
    std::memcpy(t + kId, "*NLT", 4);
    I4PUT(t + kHandle, 4, rec->handle);
    I4PUT(t + kNa, 2, static_cast<std::uint32_t>(na));
    I4PUT(t + kNb, 2, static_cast<std::uint32_t>(nb));
    I4PUT(t + kNlnl, 1, static_cast<std::uint32_t>(nlnl));
    I4PUT(t + kOrd, 1, 1);
    I4PUT(t + kEnts, 2, 0);
    I4PUT(t + kFgsub, 2, kFirstEntryWord);
    I4PUT(t + kLgsub, 2, static_cast<std::uint32_t>(na));
    I4PUT(t + kL2sub, 4, static_cast<std::uint32_t>(nlnl + 6));

    std::memcpy(a, "*NLT:", 5);
    // The namelist name is kept in the case given, unlike variable names, which NLVAR stores in
    // capitals.
    std::memcpy(a + 5, name.data(), name.size());
    a[5 + name.size()] = ':';
}

// Checks everything first, then appends the storage address, the name and the entry, and moves the
// counters last. A name registered twice gets a second entry, but NLFIND returns the first.
void NLVAR(std::int32_t* table, std::string_view name, char type, int size, void* storage) {
    TableRecord* rec = find_table(table);
    if (rec == nullptr) bad_table();
    if (name.empty() || name.size() > 255) ERROUT(" Nlvar: bad length for name");
    const char letter = CUPPER(type);
    bool size_ok = size >= 1 && size <= kMaxArea;
    if (letter == 'R') size_ok = size == 8 || size == 4;
    if (letter == 'I' || letter == 'L') size_ok = size == 4;
    if (!size_ok) ERROUT(" Nlvar: bad element size for variable");
    if (storage == nullptr) ERROUT(" Nlvar: no storage for variable");

    unsigned char* t = bytes(table);
    const int ents = static_cast<int>(I4GET(t + kEnts, 2));
    const int fgsub = static_cast<int>(I4GET(t + kFgsub, 2));
    const int lgsub = static_cast<int>(I4GET(t + kLgsub, 2));
    const int l2sub = static_cast<int>(I4GET(t + kL2sub, 4));
    // The entry takes words FGSUB to FGSUB + 2, and the last of them may coincide with LGSUB. With
    // NA = 9 and no dimensions exactly one entry fits: 7 + 2 = 9.
    if (fgsub + kEntryWords - 1 > lgsub) ERROUT(" Nlvar: namelist table overflowed");
    if (l2sub + static_cast<int>(name.size()) + 1 > rec->nb) ERROUT(" Nlvar: subscript table overflowed");

    // Goes before the writes to the caller's areas: if the vector cannot grow and throws, the
    // table is still unchanged and ENTS still matches the number of addresses.
    rec->storage.push_back(storage);
    for (std::size_t i = 0; i < name.size(); ++i) rec->area[l2sub + i] = static_cast<unsigned char>(CUPPER(name[i]));
    rec->area[l2sub + name.size()] = ':';

    unsigned char* e = t + word_offset(fgsub);
    std::memset(e, 0, kEntryWords * 4);
    I4PUT(e + kNamsub, 2, static_cast<std::uint32_t>(l2sub));
    I4PUT(e + kNamlen, 1, static_cast<std::uint32_t>(name.size()));
    I4PUT(e + kSubs, 1, 0);
    e[kType] = static_cast<unsigned char>(letter);
    I4PUT(e + kSet, 1, 0);
    I4PUT(e + kSize, 2, static_cast<std::uint32_t>(size));
    I4PUT(e + kDimsub, 2, 0);
    // ENTS before it is raised, which is the index of the address just appended.
    I4PUT(e + kVar, 2, static_cast<std::uint32_t>(ents));

    // From here until FGSUB is stored too, the header is inconsistent, so no routine that calls
    // find_table may run in between.
    I4PUT(t + kEnts, 2, static_cast<std::uint32_t>(ents + 1));
    I4PUT(t + kFgsub, 2, static_cast<std::uint32_t>(fgsub + kEntryWords));
    I4PUT(t + kL2sub, 4, static_cast<std::uint32_t>(l2sub + static_cast<int>(name.size()) + 1));
}

// Takes the word at LGSUB for the new pair and lowers LGSUB by one. Only the last entry can grow,
// so the pairs of one variable stay adjacent: with NA = 100, the first variable's two dimensions
// take words 100 and 99 and its DIMSUB stays 100.
void NLDIM(std::int32_t* table, int lower, int upper) {
    if (find_table(table) == nullptr) bad_table();
    unsigned char* t = bytes(table);
    const int ents = static_cast<int>(I4GET(t + kEnts, 2));
    if (ents == 0) ERROUT(" Nldim: no variable to dimension");
    NlEntry last{};
    if (!NLXTRC(last, table, ents)) bad_table();
    if (last.ndims >= kMaxDims) ERROUT(" Nldim: too many dimensions for variable");
    if (lower < -32768 || upper > 32767 || lower > upper) ERROUT(" Nldim: bad dimension bounds");
    const std::int64_t extent = static_cast<std::int64_t>(upper) - lower + 1;
    // The count so far is at most 2147483647 and the extent at most 65536, so the product fits
    // easily in 64 bits and can be compared after multiplying.
    if (last.count * extent > 2147483647) ERROUT(" Nldim: variable too large");
    const int fgsub = static_cast<int>(I4GET(t + kFgsub, 2));
    const int lgsub = static_cast<int>(I4GET(t + kLgsub, 2));
    if (lgsub < fgsub) ERROUT(" Nldim: out of space for dimensions");

    unsigned char* d = t + word_offset(lgsub);
    I4PUT(d, 2, static_cast<std::uint32_t>(lower));
    I4PUT(d + 2, 2, static_cast<std::uint32_t>(upper));
    unsigned char* e = entry_at(t, ents);
    // Only the first dimension sets DIMSUB; later pairs are found by counting down from it.
    if (last.ndims == 0) I4PUT(e + kDimsub, 2, static_cast<std::uint32_t>(lgsub));
    I4PUT(e + kSubs, 1, static_cast<std::uint32_t>(last.ndims + 1));
    I4PUT(t + kLgsub, 2, static_cast<std::uint32_t>(lgsub - 1));
}

void NLCLOS(std::int32_t* table) {
    TableRecord* rec = find_table(table);
    if (rec == nullptr) return;
    // Erasing moves the later records and leaves REC unusable, so the next line goes through TABLE
    // instead.
    t_registry.erase(t_registry.begin() + (rec - t_registry.data()));
    // Wipes the ID, so NLTSOK also reports false for these words afterwards.
    std::memset(bytes(table), 0, 4);
}

// Looks at the ID alone, not at the registry, so true does not prove that the table is open;
// find_table does that. TABLE must have at least four readable bytes.
bool NLTSOK(const std::int32_t* table) { return table != nullptr && std::memcmp(bytes(table) + kId, "*NLT", 4) == 0; }

std::string_view NLNAME(const std::int32_t* table) {
    const TableRecord* rec = find_table(table);
    if (rec == nullptr) return {};
    const auto nlnl = I4GET(bytes(table) + kNlnl, 1);
    // The name starts after the five characters of "*NLT:".
    return {reinterpret_cast<const char*>(rec->area) + 5, nlnl};
}

// Collects the fields in a local copy and checks them against the header and the record as it
// goes. ENTRY is assigned only at the end, so a false return leaves it as it was.
bool NLXTRC(NlEntry& entry, const std::int32_t* table, int number) {
    const TableRecord* rec = find_table(table);
    if (rec == nullptr) return false;
    const unsigned char* t = bytes(table);
    const int ents = static_cast<int>(I4GET(t + kEnts, 2));
    if (number < 1 || number > ents) return false;
    const unsigned char* e = entry_at(t, number);
    NlEntry x{};
    x.number = number;
    x.namsub = static_cast<int>(I4GET(e + kNamsub, 2));
    const int namlen = static_cast<int>(I4GET(e + kNamlen, 1));
    x.ndims = static_cast<int>(I4GET(e + kSubs, 1));
    x.type = static_cast<char>(e[kType]);
    x.set = e[kSet] != 0;
    x.size = static_cast<int>(I4GET(e + kSize, 2));
    x.dimsub = static_cast<int>(I4GET(e + kDimsub, 2));
    const auto var = static_cast<std::size_t>(I4GET(e + kVar, 2));
    const int l2sub = static_cast<int>(I4GET(t + kL2sub, 4));
    const int lgsub = static_cast<int>(I4GET(t + kLgsub, 2));
    if (namlen < 1 || x.namsub + namlen > l2sub || x.ndims > kMaxDims || x.size < 1) return false;
    if (var >= rec->storage.size()) return false;
    // The pairs must lie in the used top part, from LGSUB + 1 to NA. For DIMSUB = 100 with two
    // dimensions the lowest word is 99, so LGSUB may be at most 98.
    if (x.ndims > 0 && (x.dimsub > rec->na || x.dimsub - x.ndims + 1 <= lgsub)) return false;
    x.name = {reinterpret_cast<const char*>(rec->area) + x.namsub, static_cast<std::size_t>(namlen)};
    x.storage = rec->storage[var];
    x.count = 1;
    for (int k = 0; k < x.ndims; ++k) {
        const unsigned char* d = t + word_offset(x.dimsub - k);
        x.lbound[k] = I4GETS(d);
        x.hbound[k] = I4GETS(d + 2);
        if (x.hbound[k] < x.lbound[k]) return false;
        // Bounds are inclusive: -1:1 has 3 elements. A scalar skips the loop and keeps a count of
        // 1.
        x.count *= static_cast<std::int64_t>(x.hbound[k]) - x.lbound[k] + 1;
        // Tested after each factor, so the 64-bit product cannot overflow even with seven
        // dimensions.
        if (x.count > 2147483647) return false;
    }
    entry = x;
    return true;
}

int NLFIND(const std::int32_t* table, std::string_view name) {
    const TableRecord* rec = find_table(table);
    if (rec == nullptr || name.empty() || name.size() > 255) return 0;
    const unsigned char* t = bytes(table);
    const int ents = static_cast<int>(I4GET(t + kEnts, 2));
    const int l2sub = static_cast<int>(I4GET(t + kL2sub, 4));
    for (int n = 1; n <= ents; ++n) {
        const unsigned char* e = entry_at(t, n);
        const auto namsub = static_cast<std::size_t>(I4GET(e + kNamsub, 2));
        const auto namlen = static_cast<std::size_t>(I4GET(e + kNamlen, 1));
        // The length test keeps a name from matching as a prefix of a longer one; the second test
        // keeps the comparison inside the used part of the secondary area.
        if (namlen != name.size() || namsub + namlen > static_cast<std::size_t>(l2sub)) continue;
        bool same = true;
        for (std::size_t i = 0; i < namlen && same; ++i)
            same = rec->area[namsub + i] == static_cast<unsigned char>(CUPPER(name[i]));
        if (same) return n;
    }
    return 0;
}

void RDCLR(std::int32_t* table) {
    if (find_table(table) == nullptr) return;
    unsigned char* t = bytes(table);
    const int ents = static_cast<int>(I4GET(t + kEnts, 2));
    for (int n = 1; n <= ents; ++n) entry_at(t, n)[kSet] = 0;
}

void RDSET(std::int32_t* table, int number) {
    if (find_table(table) == nullptr) return;
    unsigned char* t = bytes(table);
    const int ents = static_cast<int>(I4GET(t + kEnts, 2));
    if (number >= 1 && number <= ents) entry_at(t, number)[kSet] = 1;
}

// Goes through NLXTRC, so an entry with inconsistent fields also gives false, even if its mark is
// set.
bool RDTST(const std::int32_t* table, int number) {
    NlEntry e{};
    return NLXTRC(e, table, number) && e.set;
}

void NLDUMP(const std::int32_t* table, int unit, std::string_view cc) {
    const TableRecord* rec = find_table(table);
    if (rec == nullptr) {
        platform::write_record(unit, " Nldump: unable to find namelist tables.");
        return;
    }
    const unsigned char* t = bytes(table);
    auto field = [unit](std::string_view label, const std::string& value) {
        platform::write_record(unit, "   " + fmt::pad(label, 12) + value);
    };
    platform::write_record(unit, std::string(cc) + "Primary Namelist Table");
    field("NLT ID", std::string(reinterpret_cast<const char*>(t), 4));
    field("locb(NLT2)", fmt::I(I4GET(t + kHandle, 4), 10));
    field("NA", fmt::I(I4GET(t + kNa, 2), 10));
    field("NB", fmt::I(I4GET(t + kNb, 2), 10));
    field("NLNL", fmt::I(I4GET(t + kNlnl, 1), 10));
    field("ORD", fmt::I(I4GET(t + kOrd, 1), 10));
    field("ENTS", fmt::I(I4GET(t + kEnts, 2), 10));
    field("FGSUB", fmt::I(I4GET(t + kFgsub, 2), 10));
    field("LGSUB", fmt::I(I4GET(t + kLgsub, 2), 10));
    field("L2SUB", fmt::I(I4GET(t + kL2sub, 4), 10));

    const int ents = static_cast<int>(I4GET(t + kEnts, 2));
    for (int n = 1; n <= ents; ++n) {
        NlEntry e{};
        platform::write_record(unit, " Entry number:" + fmt::I(n, 6));
        // An entry that fails the checks of NLXTRC shows only its number line, and the dump goes
        // on with the next.
        if (!NLXTRC(e, table, n)) continue;
        const unsigned char* raw = entry_at(t, n);
        platform::write_record(unit, "   NAMSUB" + fmt::I(e.namsub, 6) + "  NAMLEN" +
                                         fmt::I(static_cast<int>(e.name.size()), 4) + "  SUBS" + fmt::I(e.ndims, 2) +
                                         "  TYPE " + std::string(1, e.type) + "  SIZE" + fmt::I(e.size, 6) +
                                         "  DIMSUB" + fmt::I(e.dimsub, 6) + "  locb(VAR)" +
                                         fmt::I(I4GET(raw + kVar, 2), 6) + "  " + std::string(e.name));
    }
    const int fgsub = static_cast<int>(I4GET(t + kFgsub, 2));
    const int lgsub = static_cast<int>(I4GET(t + kLgsub, 2));
    // Gives 0 when the table is full, because FGSUB is then LGSUB + 1.
    platform::write_record(unit, fmt::I(lgsub - fgsub + 1, 7) + " Words not used.");

    platform::write_record(unit, " Dimension Information");
    for (int n = 1; n <= ents; ++n) {
        NlEntry e{};
        if (!NLXTRC(e, table, n)) continue;
        for (int k = 0; k < e.ndims; ++k)
            platform::write_record(unit, "   " + fmt::pad(e.name, 8) + "word" + fmt::I(e.dimsub - k, 6) + "  LBOUND" +
                                             fmt::I(e.lbound[k], 7) + "  HBOUND" + fmt::I(e.hbound[k], 7));
    }

    platform::write_record(unit, " Secondary Namelist Table");
    // find_table has checked that L2SUB does not exceed NB, so the view stays inside the secondary
    // area.
    const auto used = static_cast<std::size_t>(I4GET(t + kL2sub, 4));
    const std::string_view text(reinterpret_cast<const char*>(rec->area), used);
    // Writes 64 characters a record, the last one shorter: 130 bytes give records of 64, 64 and 2.
    for (std::size_t at = 0; at < used; at += 64)
        platform::write_record(unit, "   " + std::string(text.substr(at, 64)));
}

}  // namespace zelk
