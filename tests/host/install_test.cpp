#include "support/bundle_dir.h"
#include "support/framework_fixture.h"
#include "support/log_capture.h"

#include <bedrock/install.h>
#include <bedrock/log.h>
#include <kit/filesystem.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/FrameworkEvent.h>
#include <cppmicroservices/IllegalStateException.h>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bedrock::cppmicroservices::install;
using relay::test::builtBundle;
using relay::test::BundleDir;
using ::testing::AllOf;
using ::testing::HasSubstr;
namespace severity = bedrock::log::severity;

kit::filesystem::path hostPath(const fs::path& path) {
  return kit::filesystem::path(path.string());
}

std::string libraryName(const std::string& name) {
  return std::string(RELAY_TEST_BUNDLE_PREFIX) + name + RELAY_TEST_BUNDLE_SUFFIX;
}

std::string copyAs(const BundleDir& dir, const std::string& bundle, const std::string& fileName) {
  fs::copy_file(builtBundle(bundle), dir.path() / fileName);
  return fs::canonical(dir.path() / fileName).string();
}

std::vector<std::string> symbolicNames(const std::vector<cppmicroservices::Bundle>& bundles) {
  std::vector<std::string> names;
  for (const auto& bundle : bundles) {
    names.push_back(bundle.GetSymbolicName());
  }
  return names;
}

std::vector<std::string> locations(const std::vector<cppmicroservices::Bundle>& bundles) {
  std::vector<std::string> found;
  for (const auto& bundle : bundles) {
    found.push_back(bundle.GetLocation());
  }
  return found;
}

/// Bundles the framework holds besides itself.
std::size_t installedCount(cppmicroservices::BundleContext& context) {
  return context.GetBundles().size() - 1;
}

std::string messageOf(const kit::filesystem::path& location) {
  try {
    install(location);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no exception";
}

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// A plain library packaged as a bundle for the framework that this host does not run: with the
/// in-tree framework's manifest trailer, or with the zip archive that CppMicroServices appends
/// (here an empty one: its end record alone).
std::string otherFrameworkBundle(BundleDir& dir, const std::string& fileName) {
  std::string bytes = contentOf(builtBundle("tb_not_a_bundle"));
  if (RELAY_HOST_TEST_RUNS_CPPMICROSERVICES) {
    const std::string manifest = R"({"bundle.symbolic_name": "hs_other"})";
    std::string digits = std::to_string(manifest.size());
    digits.insert(0, 20 - digits.size(), '0');
    bytes += "\nRELAY-BUNDLE-MANIFEST-BEGIN\n" + manifest + digits + "RELAY-BUNDLE-MANIFEST-END\n";
  } else {
    bytes += std::string("PK\x05\x06", 4) + std::string(18, '\0');
  }
  return dir.addFile(fileName, bytes);
}

/// A plain library with a zip end record whose comment is longer than what a bundle's end is first
/// read for: a CppMicroServices bundle all the same.
std::string commentedArchive(BundleDir& dir, const std::string& fileName) {
  constexpr std::size_t commentLength = 2000;
  std::string bytes = contentOf(builtBundle("tb_not_a_bundle"));
  bytes += std::string("PK\x05\x06", 4) + std::string(16, '\0');
  bytes += static_cast<char>(commentLength & 0xffU);
  bytes += static_cast<char>(commentLength >> 8U);
  return dir.addFile(fileName, bytes + std::string(commentLength, 'c'));
}

/// Takes the effective user of an unprivileged account while it lives when the process runs as
/// root, whom file permissions do not stop.
class UnprivilegedWhileRoot {
public:
  UnprivilegedWhileRoot() : m_dropped(geteuid() == 0) {
    if (m_dropped && seteuid(nobody) != 0) {
      throw std::runtime_error("cannot take an unprivileged user");
    }
  }
  ~UnprivilegedWhileRoot() {
    if (m_dropped) {
      static_cast<void>(seteuid(0));
    }
  }
  UnprivilegedWhileRoot(const UnprivilegedWhileRoot&) = delete;
  UnprivilegedWhileRoot& operator=(const UnprivilegedWhileRoot&) = delete;

private:
  static constexpr uid_t nobody = 65534;
  bool m_dropped;
};

using Installer = relay::test::FrameworkTest;

TEST_F(Installer, DirectoryPassesOverEachEntryItCannotInstallWithItsReasonAndInstallsTheRest) {
  relay::test::LogCapture log(bedrock::cppmicroservices::install_channel);
  BundleDir dir;
  const auto alpha = copyAs(dir, "hs_alpha", libraryName("b_alpha"));
  const auto beta = copyAs(dir, "hs_beta", libraryName("z_beta"));
  copyAs(dir, "hs_alpha", libraryName("c_alpha_again"));
  fs::create_symlink(dir.path() / libraryName("b_alpha"), dir.path() / libraryName("d_alpha_link"));
  fs::create_symlink(dir.path() / libraryName("e_loop"), dir.path() / libraryName("e_loop"));
  fs::create_symlink(dir.path() / "nowhere", dir.path() / libraryName("f_dangling"));
  copyAs(dir, "tb_not_a_bundle", libraryName("g_plain"));
  dir.addFile(libraryName("h_text"), "not a library");
  // A program that the unprivileged user below can read, wherever the build tree lies.
  fs::create_symlink("/usr/bin/env", dir.path() / libraryName("i_program"));
  otherFrameworkBundle(dir, libraryName("j_other_framework"));
  commentedArchive(dir, libraryName("ja_commented_archive"));
  const auto unreadable = copyAs(dir, "hs_gamma", libraryName("k_unreadable"));
  fs::permissions(unreadable, fs::perms::none);
  fs::create_directory(dir.path() / libraryName("l_directory"));
  dir.addFile("m_notes.txt", "bundles live here");

  std::vector<cppmicroservices::Bundle> bundles;
  {
    const UnprivilegedWhileRoot unprivileged;
    bundles = install(dir.hostPath());
  }

  EXPECT_THAT(locations(bundles), ::testing::ElementsAre(alpha, beta));
  EXPECT_EQ(installedCount(context), 2U);
  const auto entry = [&](const std::string& name) {
    return "Passing over " + (dir.path() / name).string() + ": ";
  };
  const std::string otherFramework =
      RELAY_HOST_TEST_RUNS_CPPMICROSERVICES
          ? "a bundle built for the in-tree framework, but this host runs CppMicroServices"
          : "a bundle built for CppMicroServices, but this host runs the in-tree framework";
  struct Expected {
    int severity;
    std::string beginning;
  };
  const std::vector<Expected> expected{
      {severity::warning, entry(libraryName("c_alpha_again")) + "the framework refused it: "},
      {severity::trace, entry(libraryName("d_alpha_link")) + "the same file as " +
                            (dir.path() / libraryName("b_alpha")).string()},
      {severity::trace, entry(libraryName("e_loop")) + "a link that cannot be followed: "},
      {severity::trace, entry(libraryName("f_dangling")) + "a link to nothing"},
      {severity::warning, entry(libraryName("g_plain")) + "a shared library without a bundle manifest"},
      {severity::warning, entry(libraryName("h_text")) + "not a bundle: it carries no bundle manifest"},
      {severity::warning, entry(libraryName("i_program")) + "a program, not a bundle"},
      {severity::warning, entry(libraryName("j_other_framework")) + otherFramework},
      {severity::warning,
       entry(libraryName("ja_commented_archive")) +
           (RELAY_HOST_TEST_RUNS_CPPMICROSERVICES
                ? "the framework refused it: "
                : "a bundle built for CppMicroServices, but this host runs the in-tree framework")},
      {severity::trace, entry(libraryName("k_unreadable")) + "cannot be read: "},
      {severity::trace, entry(libraryName("l_directory")) + "a directory"},
      {severity::trace, entry("m_notes.txt") + "its name does not end in " + RELAY_TEST_BUNDLE_SUFFIX},
  };
  const auto records = log.records();
  ASSERT_EQ(records.size(), expected.size()) << ::testing::PrintToString(records);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(records[i].severity, expected[i].severity) << records[i].message;
    EXPECT_EQ(records[i].message.rfind(expected[i].beginning, 0), 0U)
        << records[i].message << "\n  expected to begin with: " << expected[i].beginning;
  }
}

/// Calls `onRecord` with each message on the installer's channel, on the thread that logs it.
class InstallRecordHook {
public:
  explicit InstallRecordHook(std::function<void(const std::string&)> onRecord)
      : m_sink(boost::make_shared<Sink>(boost::make_shared<Backend>(std::move(onRecord)))) {
    m_sink->set_filter(boost::log::expressions::attr<std::string>("Channel") ==
                       bedrock::cppmicroservices::install_channel);
    boost::log::core::get()->add_sink(m_sink);
  }
  ~InstallRecordHook() { boost::log::core::get()->remove_sink(m_sink); }
  InstallRecordHook(const InstallRecordHook&) = delete;
  InstallRecordHook& operator=(const InstallRecordHook&) = delete;

private:
  class Backend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
  public:
    explicit Backend(std::function<void(const std::string&)> onRecord) : m_onRecord(std::move(onRecord)) {}
    void consume(const boost::log::record_view& record) {
      m_onRecord(boost::log::extract_or_default<std::string>("Message", record, std::string()));
    }

  private:
    std::function<void(const std::string&)> m_onRecord;
  };
  using Sink = boost::log::sinks::synchronous_sink<Backend>;
  boost::shared_ptr<Sink> m_sink;
};

// The framework stops while the installer passes over b_notes.txt, between two bundles.
TEST_F(Installer, DirectoryStopsWithTheFrameworksErrorWhenTheFrameworkStopsMidway) {
  relay::test::LogCapture log(bedrock::cppmicroservices::install_channel);
  BundleDir dir;
  const auto alpha = copyAs(dir, "hs_alpha", libraryName("a_alpha"));
  dir.addFile("b_notes.txt", "bundles live here");
  copyAs(dir, "hs_beta", libraryName("c_beta"));
  copyAs(dir, "hs_gamma", libraryName("d_gamma"));
  int stops = 0;
  const InstallRecordHook hook([&](const std::string& message) {
    if (message.find("b_notes.txt") != std::string::npos && stops++ == 0) {
      framework.Stop();
      framework.WaitForStop(std::chrono::seconds(30));
    }
  });

  EXPECT_THROW(install(dir.hostPath()), cppmicroservices::IllegalStateException);
  EXPECT_EQ(stops, 1);
  const auto records = log.records();
  ASSERT_EQ(records.size(), 1U) << ::testing::PrintToString(records);
  EXPECT_THAT(records[0].message, ::testing::HasSubstr("b_notes.txt"));
}

TEST_F(Installer, EntriesThatADirectoryPassesOverStillFailWhenNamedDirectly) {
  BundleDir dir;
  dir.add("hs_alpha");
  const auto again = copyAs(dir, "hs_alpha", libraryName("alpha_again"));
  fs::create_symlink(dir.path() / libraryName("loop"), dir.path() / libraryName("loop"));
  const auto other = otherFrameworkBundle(dir, libraryName("other_framework"));
  ASSERT_EQ(install(hostPath(dir.path() / "hs_alpha")).size(), 1U);

  for (const auto& named : {fs::path(again), dir.path() / libraryName("loop"), fs::path(other)}) {
    EXPECT_THROW(install(hostPath(named)), std::runtime_error) << named;
  }
  EXPECT_EQ(installedCount(context), 1U);
}

TEST_F(Installer, DirectoryInstallsItsBundlesInFileNameOrderAndPassesOverOthers) {
  BundleDir dir;
  // File-name order differs from both symbolic-name order and copy order.
  const auto c = copyAs(dir, "hs_alpha", libraryName("c"));
  const auto a = copyAs(dir, "hs_gamma", libraryName("a"));
  const auto b = copyAs(dir, "hs_beta", libraryName("b"));
  dir.add("tb_not_a_bundle");
  dir.addFile(libraryName("text"), "not a library");
  dir.addFile("readme.txt", "bundles live here");
  fs::create_directory(dir.path() / libraryName("subdir"));
  BundleDir nested;
  nested.add("hs_alpha");
  fs::create_directory_symlink(nested.path(), dir.path() / "nested");

  const auto bundles = install(dir.hostPath());

  EXPECT_THAT(symbolicNames(bundles), ::testing::ElementsAre("hs_gamma", "hs_beta", "hs_alpha"));
  EXPECT_THAT(locations(bundles), ::testing::ElementsAre(a, b, c));
  for (const auto& bundle : bundles) {
    EXPECT_EQ(bundle.GetState(), cppmicroservices::Bundle::STATE_INSTALLED);
    EXPECT_EQ(context.GetBundles(bundle.GetLocation()).size(), 1U);
  }
  EXPECT_EQ(installedCount(context), 3U);
}

TEST_F(Installer, DirectoryCountsSymlinksToBundleFilesAtTheirTarget) {
  BundleDir elsewhere;
  const auto target = elsewhere.add("hs_beta");
  BundleDir dir;
  fs::create_symlink(target, dir.path() / libraryName("linked"));
  fs::create_symlink(target, dir.path() / libraryName("linked_again"));

  const auto bundles = install(dir.hostPath());

  EXPECT_THAT(locations(bundles), ::testing::ElementsAre(target));
  EXPECT_EQ(installedCount(context), 1U);
}

TEST_F(Installer, EmptyDirectoryInstallsNothing) {
  BundleDir dir;
  dir.add("tb_not_a_bundle");
  EXPECT_TRUE(install(dir.hostPath()).empty());
  EXPECT_EQ(installedCount(context), 0U);
}

TEST_F(Installer, BundleFileByPathOrBareNameInstallsThatFileAtItsCanonicalPath) {
  BundleDir dir;
  const auto alpha = dir.add("hs_alpha");
  const auto beta = dir.add("hs_beta");
  fs::create_directory(dir.path() / "sub");
  BundleDir linkHolder;
  fs::create_directory_symlink(dir.path(), linkHolder.path() / "link");

  struct Case {
    fs::path given;
    std::string location;
    std::string symbolicName;
  };
  const std::vector<Case> cases{
      {dir.path() / libraryName("hs_alpha"), alpha, "hs_alpha"},
      {dir.path() / "sub" / ".." / libraryName("hs_beta"), beta, "hs_beta"},
      {dir.path() / "hs_alpha", alpha, "hs_alpha"},
      {linkHolder.path() / "link" / "sub" / ".." / "hs_beta", beta, "hs_beta"},
  };
  for (const auto& c : cases) {
    const auto bundles = install(hostPath(c.given));
    ASSERT_EQ(bundles.size(), 1U) << c.given;
    EXPECT_EQ(bundles[0].GetLocation(), c.location) << c.given;
    EXPECT_EQ(bundles[0].GetSymbolicName(), c.symbolicName) << c.given;
  }
  EXPECT_EQ(installedCount(context), 2U);
}

TEST_F(Installer, LocationJoinedToTheDirectoryInstallsThatVeryFile) {
  BundleDir dir;
  dir.add("hs_alpha");
  const auto first = install(hostPath(dir.path() / "hs_alpha"));
  ASSERT_EQ(first.size(), 1U);

  auto joined = dir.hostPath();
  kit::filesystem::detail::concatenate_pathname(joined.text(), kit::i18n::to_ustring(first[0].GetLocation()),
                                                joined.backslash_separators());
  const auto again = install(joined);

  ASSERT_EQ(again.size(), 1U);
  EXPECT_EQ(again[0].GetBundleId(), first[0].GetBundleId());
  EXPECT_EQ(installedCount(context), 1U);
}

TEST_F(Installer, PathNamingNothingThrowsNamingThePath) {
  BundleDir dir;
  dir.add("hs_alpha");
  for (const auto& missing : {dir.path() / "hs_missing", dir.path() / "nowhere" / "hs_alpha",
                              dir.path() / libraryName("hs_alpha") / "x"}) {
    const auto message = messageOf(hostPath(missing));
    EXPECT_NE(message.find("no bundle or directory at " + missing.string()), std::string::npos) << message;
  }
  EXPECT_EQ(installedCount(context), 0U);
}

TEST_F(Installer, FileThatIsNoBundleThrowsWhenNamedDirectly) {
  BundleDir dir;
  const auto plain = dir.add("tb_not_a_bundle");
  EXPECT_THROW(install(hostPath(plain)), std::runtime_error);
  EXPECT_THROW(install(hostPath(dir.path() / "tb_not_a_bundle")), std::runtime_error);
  EXPECT_EQ(installedCount(context), 0U);
}

/// Little-endian bytes of `value`, `size` of them.
std::string littleEndian(std::uint64_t value, std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) {
    bytes += static_cast<char>(value >> (8U * i) & 0xffU);
  }
  return bytes;
}

/// A zip archive's central directory naming `entries`, and its end record, as an archive appended
/// to a library ends.
std::string zipDirectory(const std::vector<std::string>& entries) {
  std::string directory;
  for (const auto& name : entries) {
    directory += std::string("PK\x01\x02", 4) + std::string(24, '\0') + littleEndian(name.size(), 2) +
                 std::string(16, '\0') + name;
  }
  return directory + std::string("PK\x05\x06", 4) + std::string(4, '\0') + littleEndian(entries.size(), 2) +
         littleEndian(entries.size(), 2) + littleEndian(directory.size(), 4) + std::string(6, '\0');
}

/// The in-tree packaging's NAME and MANIFEST blocks, as a trailer ends a file.
std::string inTreeBlocks(const std::string& name) {
  const auto block = [](const std::string& kind, const std::string& content) {
    std::string digits = std::to_string(content.size());
    digits.insert(0, 20 - digits.size(), '0');
    return "\nRELAY-BUNDLE-" + kind + "-BEGIN\n" + content + digits + "RELAY-BUNDLE-" + kind + "-END\n";
  };
  return block("NAME", name) + block("MANIFEST", R"({"bundle.symbolic_name": "x"})");
}

// The name a bundle file's packaging carries, read without installing it, in every form: the
// frameworks' bundle functions name it after the bundle (the target's name when the manifest says
// another); a file without packaging, or with a zip archive that holds no manifest, carries none.
TEST_F(Installer, PackagedBundleNameIsTheNameTheBundleWasBuiltUnder) {
  BundleDir dir;
  const std::string plain = contentOf(builtBundle("tb_not_a_bundle"));
  const struct {
    const char* label;
    std::string file;
    std::optional<std::string> name;
  } cases[] = {
      {"a built bundle", builtBundle("hs_alpha").string(), "hs_alpha"},
      {"a bundle whose manifest names another", builtBundle("fw_renamed").string(), "fw_renamed"},
      {"a plain library", builtBundle("tb_not_a_bundle").string(), std::nullopt},
      {"an appended archive",
       dir.addFile("libzipped.so", plain + zipDirectory({"zipped/", "zipped/manifest.json"})), "zipped"},
      {"an archive without a manifest", dir.addFile("libempty.so", plain + zipDirectory({"data/readme.txt"})),
       std::nullopt},
      {"the in-tree trailer", dir.addFile("libtrailer.so", plain + inTreeBlocks("trailed")), "trailed"},
      {"a trailer without a name",
       dir.addFile("libnameless.so", contentOf(fs::path(otherFrameworkBundle(dir, "libx.so")))),
       std::nullopt},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.label);
    EXPECT_EQ(bedrock::cppmicroservices::packaged_bundle_name(entry.file), entry.name);
  }
  EXPECT_THROW(bedrock::cppmicroservices::packaged_bundle_name((dir.path() / "libmissing.so").string()),
               std::system_error);
  // A FIFO is never waited on: no writer will come.
  const auto fifo = dir.path() / "libfifo.so";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(bedrock::cppmicroservices::packaged_bundle_name(fifo.string()), std::nullopt);
}

TEST_F(Installer, PathWithNulIsRefusedRatherThanCut) {
  BundleDir dir;
  dir.add("hs_alpha");
  const kit::filesystem::path withNul(dir.path().string() + std::string("\0/elsewhere", 11));
  const auto message = messageOf(withNul);
  EXPECT_NE(message.find("NUL"), std::string::npos) << message;
  EXPECT_EQ(installedCount(context), 0U);
}

TEST_F(Installer, RefusesWithoutFrameworkContext) {
  BundleDir dir;
  dir.add("hs_alpha");
  bedrock::cppmicroservices::set_framework_context({});
  EXPECT_FALSE(bedrock::cppmicroservices::framework_context());
  const auto message = messageOf(dir.hostPath());
  EXPECT_THAT(message, AllOf(HasSubstr("no valid framework context"),
                             HasSubstr("call bedrock::cppmicroservices::set_framework_context("),
                             HasSubstr("<bedrock/install.h>")));
  EXPECT_EQ(installedCount(context), 0U);

  bedrock::cppmicroservices::set_framework_context(context);
  EXPECT_EQ(install(dir.hostPath()).size(), 1U);
}

} // namespace
