// SaveProfileToFile replaces a file the way an editor's safe save does: the
// new bytes go to a file beside it that is renamed over it at the end.  So
// the old bytes survive any failure, readers of the old file are not
// disturbed, the file keeps its permissions, and a symbolic link keeps
// pointing where it did while the file it points to is replaced.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using namespace fixtures;

// The tests save a profile through the host's SaveProfileToFile and then look at the result with
// plain POSIX calls: bytes, mode, link and directory entries. Save turns a raised exception and a
// false result into the same false. ModeOf follows links and gives 0 when the file cannot be
// examined.
class ProfileSave : public ProfileTest {
 protected:
  bool Save(const th::Value& profile, const std::string& path) {
    th::Value r = host.Call(profile, "SaveProfileToFile", {th::NewFolderItem(path)});
    return !r.raised() && r.asBool();
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  static std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    return names;
  }
};

TEST_F(ProfileSave, KeepsTheModeOfAReplacedFileAndGivesANewFileTheUmaskMode) {
  TempDir dir;
  th::Value profile = SRGB();
  const std::string expected = SavedBytes(profile);
  for (mode_t mode : {0600, 0640, 0644, 0755}) {
    std::string path = dir.File("old" + std::to_string(mode) + ".icc");
    WriteFile(path, "old bytes");
    // The mode is set after writing, since the mode given at creation is filtered by the umask.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(Save(profile, path));
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_EQ(ModeOf(path), mode) << std::oct << mode;
  }
  for (mode_t mask : {022, 077, 002}) {
    // The umask belongs to the whole process, so it is put back before the assertion, which would
    // leave the function on failure.
    mode_t before = umask(mask);
    std::string path = dir.File("new" + std::to_string(mask) + ".icc");
    bool saved = Save(profile, path);
    umask(before);
    ASSERT_TRUE(saved);
    // For example, 0666 & ~022 is 0644, and mask 077 gives 0600.
    EXPECT_EQ(ModeOf(path), 0666 & ~mask) << std::oct << mask;
  }
  // Four replaced files and three new ones make seven.
  EXPECT_EQ(Entries(dir.path()).size(), 7u) << "no temporary file is left behind";
}

TEST_F(ProfileSave, ReplacesTheFileALinkPointsToAndKeepsTheLink) {
  TempDir dir;
  th::Value profile = SRGB();
  const std::string expected = SavedBytes(profile);
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  struct Case {
    const char* link;
    const char* pointsTo;  // as stored in the link
    const char* file;      // the file that gets the bytes
    bool exists;
  } cases[] = {
      {"relative.icc", "sub/target.icc", "sub/target.icc", true},
      {"absolute.icc", nullptr, "sub/absolute-target.icc", true},
      {"chain.icc", "relative.icc", "sub/target.icc", true},
      {"dangling.icc", "sub/missing.icc", "sub/missing.icc", false},
  };
  for (const Case& c : cases) {
    std::string file = dir.File(c.file);
    std::string pointsTo = c.pointsTo ? c.pointsTo : file;
    if (c.exists) {
      // The old bytes are written again for each case, so the chain cannot pass on what the first
      // case saved to the same target.
      WriteFile(file, "old bytes");
      chmod(file.c_str(), 0640);
    }
    ASSERT_EQ(symlink(pointsTo.c_str(), dir.File(c.link).c_str()), 0);
    ASSERT_TRUE(Save(profile, dir.File(c.link))) << c.link;
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report a regular file either way.
    ASSERT_EQ(lstat(dir.File(c.link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.link << " is still a link";
    EXPECT_EQ(ReadFile(file), expected) << c.link;
    if (c.exists) EXPECT_EQ(ModeOf(file), 0640u) << c.link;
  }
  // A loop of links names no file.
  ASSERT_EQ(symlink("loop-b.icc", dir.File("loop-a.icc").c_str()), 0);
  ASSERT_EQ(symlink("loop-a.icc", dir.File("loop-b.icc").c_str()), 0);
  EXPECT_FALSE(Save(profile, dir.File("loop-a.icc")));
}

TEST_F(ProfileSave, AReaderOfTheOldFileKeepsReadingTheOldBytes) {
  TempDir dir;
  std::string path = dir.File("profile.icc");
  const std::string old(4096, 'o');
  WriteFile(path, old);
  // The descriptor is opened before the save and stays tied to the old file, even after its name
  // has gone to the new one.
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  th::Value profile = SRGB();
  ASSERT_TRUE(Save(profile, path));
  // One byte more than the old size is asked for, so a file that had grown would return more than
  // 4096.
  std::string seen(old.size() + 1, '\0');
  ssize_t n = pread(fd, &seen[0], seen.size(), 0);
  close(fd);
  ASSERT_EQ(n, static_cast<ssize_t>(old.size()));
  seen.resize(static_cast<size_t>(n));
  EXPECT_EQ(seen, old);
  EXPECT_EQ(ReadFile(path), SavedBytes(profile));
}

TEST_F(ProfileSave, ASaveThatFailsPartWayLeavesTheOldBytes) {
  TempDir dir;
  std::string path = dir.File("profile.icc");
  WriteFile(path, "old bytes");
  th::Value profile = SRGB();
  // A profile of 256 bytes or less would fit under the limit and the save would not fail.
  ASSERT_GT(SavedBytes(profile).size(), 256u);

  // Writes past 256 bytes fail (with EFBIG once SIGXFSZ is ignored).
  struct sigaction ignore {
  }, before{};
  // The default action of SIGXFSZ would end the test process at the first write past the limit.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &before);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit is lowered, because an unprivileged process could not raise the hard one
  // again.
  small.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool saved = Save(profile, path);
  // The limit and then the signal action are restored before the result is checked, so that
  // neither affects the checks or later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &before, nullptr);

  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadFile(path), "old bytes");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"profile.icc"}) << "the partial file is removed";
}

TEST_F(ProfileSave, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  th::Value profile = SRGB();
  ASSERT_EQ(mkdir(dir.File("folder.icc").c_str(), 0755), 0);
  EXPECT_FALSE(Save(profile, dir.File("folder.icc")));
  // The folder must also stay empty: no new file may be put inside it in place of replacing it.
  EXPECT_EQ(Entries(dir.File("folder.icc")).size(), 0u);
}

}  // namespace
