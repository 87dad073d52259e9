// A problem file as a careless user hands it over: saved as UTF-16 or
// UTF-32, or a FIFO, a device or a huge file named in its place. Each is
// refused at once with a message that says what it is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "diag/errout.hpp"
#include "mga/problem_file.hpp"
#include "support/run.hpp"

namespace {

const std::string kProblem =
    "name = small\nsequence = earth, mars\nlegs = mga\nephemeris = gtop\nt0 = 0 : 100\ntof = 100:400\n";

std::string message_of(const std::string& path) {
    try {
        zelk::mga::read_problem_file(path);
    } catch (const zelk::InputError& e) {
        return e.what();
    }
    return "read";
}

}  // namespace

TEST(ProblemFileHostile, WideTextFifosDevicesAndHugeFilesAreNamed) {
    zelk::test::ScratchDir dir;
    std::string utf16le = "\xff\xfe", utf32be;
    for (char c : kProblem) {
        utf16le += std::string{c, '\0'};
        utf32be += std::string{'\0', '\0', '\0', c};
    }
    const auto le = dir.write("le.txt", utf16le), be = dir.write("be.txt", utf32be);
    const std::string fifo = (dir.path() / "fifo.txt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto huge = dir.write("huge.txt", "");
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);

    EXPECT_EQ(message_of(le.string()), le.string() + ": the file is UTF-16 (little-endian) text; save it as UTF-8 or ASCII");
    EXPECT_EQ(message_of(be.string()), be.string() + ": the file is UTF-32 (big-endian) text; save it as UTF-8 or ASCII");
    EXPECT_EQ(message_of(fifo), fifo + ": cannot read the problem file: it is a FIFO, not a regular file");
    EXPECT_EQ(message_of("/dev/zero"), "/dev/zero: cannot read the problem file: it is a character device, not a "
                                       "regular file");
    EXPECT_EQ(message_of(huge.string()), huge.string() + ": cannot read the problem file: it is 1073741824 bytes, "
                                                         "larger than the limit of 1048576 bytes");
    // The same text in UTF-8 is a problem.
    EXPECT_EQ(zelk::mga::read_problem_file(dir.write("ok.txt", kProblem).string()).sequence.size(), 2u);
}
