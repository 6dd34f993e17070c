/*
 * Checks the log by reading back the bytes it leaves on disk and comparing them with text built
 * here from the same fixed clock time. A log object writes a start line when it is made and a stop
 * line when it is destroyed, so many tests put it in an inner block and read the file only after
 * that block ends. Tests that read while the log is alive expect no stop line. Other cases cover
 * the size limit, refused writes, several threads, a lock held by another process, the default
 * path and the fallback to standard error.
 */
#include "ornvis/engine/Log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Time.h"

#include "tests/support/FileBytes.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {
// Must match the clock set in SetUp; its 27 seconds do not show in the stamp.
constexpr char16_t kStamp[] = u"05/Aug/2019 at 14:03";

// Joins byte pairs low byte first, so 0x0D 0x00 becomes the unit 0x000D. The casts to unsigned
// char keep bytes from 0x80 up from being sign-extended into the high half. An odd last byte is
// dropped.
std::u16string Units(const std::string& bytes) {
  std::u16string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out +=
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return out;
}


std::u16string StartLine() { return u"\r\n===Start " + std::u16string(kStamp) + u" ====\r\n"; }
std::u16string StopLine() { return u"\r\n===Stop " + std::u16string(kStamp) + u" ====\r\n"; }
// The body is inserted as it is, so callers must spell line breaks the way the file should hold
// them.
std::u16string HeaderEntry(const std::u16string& body) {
  return u"\r\n[" + std::u16string(kStamp) + u"]:\r\n" + body + u"\r\n";
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.Made());
    m_dir = m_folder.Path();
    m_path = m_dir / "Ornvis.log";
    // A fixed clock makes each stamp predictable; otherwise a minute could pass between writing
    // and comparing.
    SetLocalTimeSourceForTesting([] { return LocalTime{2019, 8, 5, 14, 3, 27, 1}; });
  }
  void TearDown() override { SetLocalTimeSourceForTesting({}); }

  CTempFolder m_folder{"ornvis-log-test"};
  fs::path m_dir;
  fs::path m_path;
};

TEST_F(LogTest, EntriesAreUtf16LeWithCrLfAndNoByteOrderMark) {
  struct Case {
    const char* name;
    std::string text;
    BOOL header;
    std::u16string entry;
  };
  // Each LF gains a CR even when one already precedes it, which is why CR LF comes out as CR CR
  // LF. The four UTF-8 bytes F0 9F 98 80 are U+1F600, stored as the two units D83D DE00.
  const std::vector<Case> cases = {
      {"plain with header", "hello", TRUE, HeaderEntry(u"hello")},
      {"plain without header", "hello", FALSE, u"\r\nhello\r\n"},
      {"LF inside", "a\nb", TRUE, HeaderEntry(u"a\r\nb")},
      {"CR LF inside keeps its CR", "a\r\nb", FALSE, u"\r\na\r\r\nb\r\n"},
      {"lone CR untouched", "a\rb", FALSE, u"\r\na\rb\r\n"},
      {"single LF with header", "\n", TRUE, u"\r\n[" + std::u16string(kStamp) + u"]:\r\n\r\n\r\n"},
      {"non-BMP as surrogate pair", "x\xF0\x9F\x98\x80y", FALSE, u"\r\nx\xD83D\xDE00y\r\n"},
      {"Cyrillic", "русский", TRUE, HeaderEntry(u"русский")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log appends to a small existing file, so the previous case's output has to go first.
    fs::remove(m_path);
    {
      CLog log(m_path.string());
      EXPECT_TRUE(log.Write(c.text, c.header));
    }
    const std::string bytes = ReadFileBytes(m_path);
    EXPECT_EQ(bytes, Utf16LeBytes(StartLine() + c.entry + StopLine()));
    // The file starts with the CR of the start line, not with a byte-order mark.
    ASSERT_GE(bytes.size(), 2u);
    // The explicit length 2 is needed because the literal holds a NUL, at which a plain conversion
    // would stop.
    EXPECT_EQ(bytes.substr(0, 2), std::string("\r\0", 2));
  }
}

TEST_F(LogTest, FirstWriteCreatesTheFileWithoutByteOrderMark) {
  CLog log(m_path.string());
  // The constructor has already written the start line; removing the file makes Write create it
  // anew, so only the entry is expected.
  fs::remove(m_path);
  ASSERT_TRUE(log.Write("first", FALSE));
  EXPECT_EQ(ReadFileBytes(m_path), Utf16LeBytes(u"\r\nfirst\r\n"));
}

TEST_F(LogTest, StampUsesEnglishMonthsAndTwoDigitFields) {
  struct Case {
    LocalTime time;
    const char* stamp;
  };
  const Case cases[] = {
      {{2019, 8, 5, 14, 3, 0, 1}, "05/Aug/2019 at 14:03"},
      {{2026, 1, 31, 0, 0, 59, 6}, "31/Jan/2026 at 00:00"},
      {{2026, 12, 1, 23, 59, 0, 2}, "01/Dec/2026 at 23:59"},
  };
  for (const Case& c : cases) {
    SetLocalTimeSourceForTesting([t = c.time] { return t; });
    EXPECT_EQ(CLog::GetTimeStamp(), c.stamp);
  }
}

TEST_F(LogTest, StartDeletesOnlyAFileLargerThan51200Bytes) {
  struct Case {
    size_t size;
    bool kept;
  };
  for (const Case c : {Case{51200, true}, Case{51201, false}}) {
    SCOPED_TRACE(c.size);
    const std::string old(c.size, 'x');
    // The temporary stream is closed at the end of this statement, so all bytes are on disk before
    // the log looks at the size.
    std::ofstream(m_path, std::ios::binary | std::ios::trunc) << old;
    { CLog log(m_path.string()); }
    // At 51200 bytes the old content stays in front of the new lines; at 51201 only the new lines
    // remain.
    const std::string expected = (c.kept ? old : std::string()) + Utf16LeBytes(StartLine() + StopLine());
    EXPECT_EQ(ReadFileBytes(m_path), expected);
  }
}

TEST_F(LogTest, EmptyPathWritesNothingAnywhere) {
  const fs::path cwd = fs::current_path();
  // A relative or empty name would resolve against the current folder, so the test moves into an
  // empty one where a stray file would show.
  fs::current_path(m_dir);
  {
    CLog log("");
    EXPECT_FALSE(log.Write("text", TRUE));
    EXPECT_FALSE(log.Write("text", FALSE));
  }
  fs::current_path(cwd);
  EXPECT_TRUE(fs::is_empty(m_dir));
}

TEST_F(LogTest, EmptyTextIsRefusedAndWritesNothing) {
  CLog log(m_path.string());
  const std::string before = ReadFileBytes(m_path);
  EXPECT_FALSE(log.Write("", TRUE));
  EXPECT_FALSE(log.Write("", FALSE));
  EXPECT_EQ(ReadFileBytes(m_path), before);
}

TEST_F(LogTest, MissingFolderMakesWritesFailQuietly) {
  const fs::path path = m_dir / "absent" / "Ornvis.log";
  {
    CLog log(path.string());
    EXPECT_FALSE(log.Write("lost", TRUE));
  }
  EXPECT_FALSE(fs::exists(path.parent_path()));
}

TEST_F(LogTest, ConcurrentWritersLeaveOnlyWholeEntries) {
  constexpr int kThreads = 8;
  constexpr int kEntries = 500;
  {
    CLog log(m_path.string());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        for (int e = 0; e < kEntries; ++e) {
          // The LF inside the text makes each entry span two lines, so a write split between
          // threads would break the parse below.
          EXPECT_TRUE(log.Write("thread " + std::to_string(t) + "\nentry " + std::to_string(e), TRUE));
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  std::u16string text = Units(ReadFileBytes(m_path));
  ASSERT_EQ(text.substr(0, StartLine().size()), StartLine());
  // Guards the unsigned subtractions below, which would wrap round on a shorter text.
  ASSERT_GE(text.size(), StartLine().size() + StopLine().size());
  ASSERT_EQ(text.substr(text.size() - StopLine().size()), StopLine());
  text = text.substr(StartLine().size(), text.size() - StartLine().size() - StopLine().size());

  // Each entry is the header, "thread T", CR LF, "entry E", CR LF; per thread the entries keep their order.
  const std::u16string head = u"\r\n[" + std::u16string(kStamp) + u"]:\r\nthread ";
  // Holds the next entry number expected per thread; a thread seen for the first time starts at 0.
  std::map<int, int> nextEntry;
  int count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    ASSERT_EQ(text.compare(pos, head.size(), head), 0) << "at unit " << pos;
    pos += head.size();
    const size_t lineEnd = text.find(u"\r\n", pos);
    ASSERT_NE(lineEnd, std::u16string::npos);
    const int thread = std::stoi(std::string(text.begin() + pos, text.begin() + lineEnd));
    pos = lineEnd + 2;
    ASSERT_EQ(text.compare(pos, 6, u"entry "), 0);
    pos += 6;
    const size_t entryEnd = text.find(u"\r\n", pos);
    ASSERT_NE(entryEnd, std::u16string::npos);
    const int entry = std::stoi(std::string(text.begin() + pos, text.begin() + entryEnd));
    pos = entryEnd + 2;
    EXPECT_EQ(entry, nextEntry[thread]++) << "thread " << thread;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kEntries);
  EXPECT_EQ(nextEntry.size(), static_cast<size_t>(kThreads));
}

TEST_F(LogTest, EntryIsDroppedWhileAnotherProcessHoldsTheFile) {
  CLog log(m_path.string());
  int locked[2];
  int release[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other writer: holds the file exclusively until told to let go.
    const int fd = open(m_path.c_str(), O_WRONLY);
    // The child opens the file itself, so its lock belongs to a separate open file and conflicts
    // with the log's. The letter tells the parent whether locking worked.
    const char ok = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? 'L' : 'E';
    (void)!write(locked[1], &ok, 1);
    char go;
    (void)!read(release[0], &go, 1);
    // Leaves without running destructors, so the child's copy of the log adds no stop line.
    _exit(0);
  }
  char state = 0;
  ASSERT_EQ(read(locked[0], &state, 1), 1);
  ASSERT_EQ(state, 'L');
  // The child lets go only after this call returns, so a Write that waited for the lock would hang
  // the test.
  EXPECT_FALSE(log.Write("lost while held", TRUE));
  ASSERT_EQ(write(release[1], "g", 1), 1);
  int status = 0;
  // Once the child has ended, its descriptor is closed and the lock is gone, so the next write can
  // succeed.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(log.Write("after release", TRUE));
  for (int fd : {locked[0], locked[1], release[0], release[1]}) close(fd);

  // The log is still alive, hence no stop line, and the refused entry is not written later.
  EXPECT_EQ(ReadFileBytes(m_path), Utf16LeBytes(StartLine() + HeaderEntry(u"after release")));
}

TEST(LogPathTest, DefaultPathIsUnderTheRoamingFolder) {
  CScopedEnv config("XDG_CONFIG_HOME", "/tmp/ornvis-roaming");
  EXPECT_EQ(DefaultLogPath(), "/tmp/ornvis-roaming/Ornvis/Ornvis.log");
}

TEST(LogPathTest, NoRoamingFolderMeansNoLog) {
  CScopedEnv config("XDG_CONFIG_HOME", nullptr);
  CScopedEnv home("HOME", nullptr);
  EXPECT_EQ(DefaultLogPath(), "");
}
}  // namespace

// A log that cannot be opened says so once on standard error, and a reported line reaches standard error
// instead of being lost.
TEST_F(LogTest, UnopenableLogSaysSoOnceAndReportsGoToStandardError) {
  const fs::path path = m_dir / "absent" / "Ornvis.log";
  const fs::path captured = m_dir / "stderr.txt";
  // Flushing before each switch of the descriptor keeps buffered text on the side where it was
  // produced.
  fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  dup2(file, STDERR_FILENO);
  std::string problem;
  {
    CLog log(path.string());
    EXPECT_FALSE(log.Write("one", TRUE));
    EXPECT_FALSE(log.Write("two", TRUE));
    log.Report("Settings: damaged");
    problem = log.GetProblemText();
  }
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(file);
  std::ifstream in(captured);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Two failed writes and one report give this line once.
  const std::string told = "Ornvis: Log: " + path.string() + " cannot be opened (No such file or directory); entries are lost.\n";
  EXPECT_EQ(text, told + "Ornvis: Settings: damaged\n");
  EXPECT_NE(problem.find("cannot be opened"), std::string::npos);

  // A writable log takes the reported line as an entry, and has nothing to say.
  CLog log(m_path.string());
  log.Report("Settings: damaged");
  EXPECT_EQ(log.GetProblemText(), "");
  EXPECT_NE(Units(ReadFileBytes(m_path)).find(HeaderEntry(u"Settings: damaged")), std::u16string::npos);
}
