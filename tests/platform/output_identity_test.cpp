// The safe writer against outputs that are not what their names say: a
// link that another user left in a sticky world-writable directory, and
// standard output named twice or redirected onto a named output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/output_file.hpp"
#include "support/run.hpp"

namespace fs = std::filesystem;
using zelk::platform::OutputError;
using zelk::platform::OutputFile;
using zelk::test::ScratchDir;
using zelk::test::slurp;

namespace {

constexpr uid_t kNobody = 65534;

OutputError::Kind refusal(const std::string& path, std::string* message = nullptr) {
    try {
        OutputFile out(path, "CSV file");
        out.write("new\n");
        out.commit();
    } catch (const OutputError& e) {
        if (message) *message = e.what();
        return e.kind();
    }
    return OutputError::Kind::Write;  // not refused: written
}

// Standard output pointed at a file for the life of the object.
class StdoutTo {
public:
    explicit StdoutTo(const fs::path& file) : saved_(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    ~StdoutTo() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        zelk::platform::forget_protected_inputs();
    }

private:
    int saved_;
};

}  // namespace

// As fs.protected_symlinks has it: in a sticky world-writable directory a
// link is followed only when the directory's owner or the user owns it.
TEST(OutputIdentity, AnotherUsersLinkInAStickyDirectoryIsNotFollowed) {
    ASSERT_EQ(::geteuid(), 0u) << "the test makes links of another user";
    ScratchDir dir;
    const fs::path sticky = dir.path() / "sticky";
    fs::create_directory(sticky);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const fs::path target = dir.write("target.csv", "old\n");
    const fs::path link = sticky / "out.csv", dangling = sticky / "dangling.csv";
    fs::create_symlink(target, link);
    fs::create_symlink(dir.path() / "created.csv", dangling);
    ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::lchown(dangling.c_str(), kNobody, kNobody), 0);

    std::string message;
    EXPECT_EQ(refusal(link.string(), &message), OutputError::Kind::Unsafe);
    EXPECT_EQ(message, "cannot create CSV file '" + link.string() + "': '" + link.string() +
                           "' is a symbolic link of another user (uid 65534) in the sticky world-writable directory '" +
                           sticky.string() + "', which is not followed");
    EXPECT_EQ(refusal(dangling.string()), OutputError::Kind::Unsafe);
    EXPECT_EQ(slurp(target), "old\n");
    EXPECT_FALSE(fs::exists(dir.path() / "created.csv"));
    EXPECT_TRUE(fs::is_symlink(link));

    // The user's own link, and the link of the directory's owner, are followed.
    ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
    EXPECT_EQ(refusal(link.string()), OutputError::Kind::Write);
    EXPECT_EQ(slurp(target), "new\n");
    ASSERT_EQ(::chown(sticky.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(refusal(dangling.string()), OutputError::Kind::Write);
    EXPECT_EQ(slurp(dir.path() / "created.csv"), "new\n");
    // Not sticky, or not writable by all: links are the owner's business.
    ASSERT_EQ(::chown(sticky.c_str(), 0, 0), 0);
    ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 0777), 0);
    EXPECT_EQ(refusal(link.string()), OutputError::Kind::Write);
    ASSERT_EQ(::chmod(sticky.c_str(), 01755), 0);
    EXPECT_EQ(refusal(link.string()), OutputError::Kind::Write);
}

TEST(OutputIdentity, StandardOutputIsOneFileWhateverItIsCalled) {
    ScratchDir dir;
    const fs::path file = dir.write("out.txt", "");
    StdoutTo redirected(file);
    // Standard output named twice.
    for (const char* second : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "-"}) {
        OutputFile first("-", "CSV table");
        std::string message;
        try {
            OutputFile again(second, "launch period file");
            ADD_FAILURE() << second << " accepted";
        } catch (const OutputError& e) {
            EXPECT_EQ(e.kind(), OutputError::Kind::SameFile) << second;
            message = e.what();
        }
        EXPECT_NE(message.find("and the CSV table on standard output are the same file"), std::string::npos)
            << message;
    }
    // The file standard output goes to, by its name, and the other way round.
    {
        OutputFile on_stdout("-", "CSV table");
        EXPECT_THROW(OutputFile(file.string(), "plot file"), OutputError);
    }
    {
        OutputFile named(file.string(), "plot file");
        EXPECT_THROW(OutputFile("/dev/stdout", "CSV table"), OutputError);
    }
    // A report on standard output: the file it goes to is no output, but
    // standard output itself may follow the report.
    zelk::platform::protect_standard_output("report");
    try {
        OutputFile json(file.string(), "JSON file");
        ADD_FAILURE() << "accepted";
    } catch (const OutputError& e) {
        EXPECT_EQ(std::string(e.what()), "the JSON file '" + file.string() +
                                             "' and the report on standard output are the same file");
    }
    OutputFile after("/dev/stdout", "JSON file");
    after.write("after the report\n");
    after.commit();
    OutputFile other((dir.path() / "other.json").string(), "JSON file");
    other.abandon();
    zelk::platform::forget_protected_inputs();
    OutputFile named(file.string(), "JSON file");
    named.abandon();
}

TEST(OutputIdentity, DevicesOnStandardOutputAreNotCompared) {
    StdoutTo null_out("/dev/null");
    zelk::platform::protect_standard_output("summary");
    // /dev/null both as standard output and as a named output loses nothing.
    OutputFile a("/dev/null", "CSV file");
    OutputFile b("/dev/null", "launch period file");
    a.commit();
    b.commit();
}
