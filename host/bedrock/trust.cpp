/*
 * Judges files before they are installed, by two independent means: who could have written the
 * file and the folders above it, and whether its SHA-256 stands in a digest list. The permission
 * checks walk canonical paths towards the root and turn each finding into a sentence, so an empty
 * vector means no objection. A digest list is parsed once from sha256sum's format and then asked
 * per file, hashing the content only when the name is listed. Answers about groups are cached in
 * the checks object without a lock, so one object serves one thread at a time.
 */
#include <bedrock/trust.h>

#include <openssl/evp.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

namespace bedrock {

namespace {

namespace fs = std::filesystem;

// Closes its descriptor on every way out of sha256_of, exceptions included. A negative value may
// be held, so the result of open can be tested after construction.
class file_descriptor {
public:
  explicit file_descriptor(int descriptor) : m_descriptor(descriptor) {}
  ~file_descriptor() {
    if (m_descriptor >= 0) {
      ::close(m_descriptor);
    }
  }
  // A copy would close the same descriptor a second time, by then perhaps reused elsewhere in the
  // process.
  file_descriptor(const file_descriptor&) = delete;
  file_descriptor& operator=(const file_descriptor&) = delete;
  int get() const noexcept { return m_descriptor; }

private:
  int m_descriptor;
};

struct digest_context_free {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

// The number always appears and the name only when the lookup succeeds, so an account without an
// entry reads "user 1000".
std::string user_text(uid_t user) {
  std::string text = "user " + std::to_string(user);
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    text += std::string(" (") + found->pw_name + ")";
  }
  return text;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: 040775 becomes
// "mode 0775".
std::string mode_text(mode_t mode) {
  std::array<char, 8> digits{};
  std::snprintf(digits.data(), digits.size(), "%04o", static_cast<unsigned>(mode & 07777U));
  return std::string("mode ") + digits.data();
}

/// Whether nobody but `owner` belongs to the group `group`: no member listed but the owner, and
/// no other account has it as its primary group.
bool only_owner_in(gid_t group, uid_t owner) {
  std::array<char, 16384> buffer{};
  struct group group_entry {};
  struct group* group_found = nullptr;
  if (::getgrgid_r(group, &group_entry, buffer.data(), buffer.size(), &group_found) != 0 ||
      group_found == nullptr) {
    // A group that cannot be looked up counts as shared, which makes judge report a group-writable
    // path.
    return false;
  }
  std::array<char, 4096> owner_buffer{};
  passwd owner_entry{};
  passwd* owner_found = nullptr;
  const bool owner_known =
      ::getpwuid_r(owner, &owner_entry, owner_buffer.data(), owner_buffer.size(), &owner_found) == 0 &&
      owner_found != nullptr;
  // This list normally leaves out accounts that have the group as their primary one, hence the
  // walk through all accounts below. With an unknown owner, any listed member settles the answer.
  for (char** member = group_found->gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (!owner_known || std::string(*member) != owner_found->pw_name) {
      return false;
    }
  }
  // The account database is walked through one cursor per process.
  static std::mutex walking;
  // Held until the walk ends, because another walk would move the shared cursor. The walk also
  // reuses the buffer that the group's member names point into, so the loop over them must be
  // finished by now.
  const std::lock_guard<std::mutex> lock(walking);
  ::setpwent();
  bool alone = true;
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwent_r(&entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    if (found->pw_gid == group && found->pw_uid != owner) {
      alone = false;
      break;
    }
  }
  ::endpwent();
  return alone;
}

std::string group_text(gid_t group) {
  std::string text = "group " + std::to_string(group);
  std::array<char, 16384> buffer{};
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    text += std::string(" (") + found->gr_name + ")";
  }
  return text;
}

bool is_hex_digest(std::string_view text) {
  if (text.size() != 64) {
    return false;
  }
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
      return false;
    }
  }
  return true;
}

// Lists may carry upper-case digests, while sha256_of writes lower case and the two are compared
// as plain strings.
std::string lower(std::string text) {
  for (auto& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

/// A name as sha256sum escapes it on a line that begins with a backslash.
std::optional<std::string> unescaped(std::string_view name) {
  std::string text;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      text += name[i];
      continue;
    }
    if (++i == name.size()) {
      return std::nullopt;
    }
    switch (name[i]) {
    case '\\':
      text += '\\';
      break;
    case 'n':
      text += '\n';
      break;
    case 'r':
      text += '\r';
      break;
    default:
      return std::nullopt;
    }
  }
  return text;
}

} // namespace

const char* trust_policy_name(trust_policy policy) noexcept {
  switch (policy) {
  case trust_policy::off:
    return "off";
  case trust_policy::warn:
    return "warn";
  case trust_policy::enforce:
    return "enforce";
  }
  return "unknown";
}

std::optional<trust_policy> trust_policy_named(std::string_view name) noexcept {
  // Matching against trust_policy_name keeps the two functions inverse to each other. Case counts:
  // "Warn" names no policy.
  for (const auto policy : {trust_policy::off, trust_policy::warn, trust_policy::enforce}) {
    if (name == trust_policy_name(policy)) {
      return policy;
    }
  }
  return std::nullopt;
}

// Reads in chunks of 64 KiB, so a large file costs no more memory than a small one, and returns 64
// lower-case hex digits.
std::string sha256_of(const fs::path& file) {
  const file_descriptor input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (input.get() < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot open " + file.u8string());
  }
  const std::unique_ptr<EVP_MD_CTX, digest_context_free> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("cannot set up a SHA-256 digest");
  }
  std::array<unsigned char, 65536> chunk{};
  for (;;) {
    const ssize_t count = ::read(input.get(), chunk.data(), chunk.size());
    if (count < 0) {
      // A signal arrived before any byte was read; nothing is lost by reading again.
      if (errno == EINTR) {
        continue;
      }
      throw std::system_error(errno, std::generic_category(), "cannot read " + file.u8string());
    }
    if (count == 0) {
      break;
    }
    EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(count));
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &size);
  static constexpr const char* digits = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    // The high half goes first, so byte 0xA3 becomes "a3".
    text += digits[digest[i] >> 4U];
    text += digits[digest[i] & 0xFU];
  }
  return text;
}

digest_list digest_list::read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read the digest list " + file.u8string());
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse(text, file.u8string());
}

// An empty text gives an empty list, which refuses every file. One malformed line rejects the
// whole list.
digest_list digest_list::parse(std::string_view text, const std::string& origin) {
  digest_list list;
  list.m_origin = origin;
  std::size_t number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline must empty the text here: npos + 1 wraps to 0 and would repeat
    // that line forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.empty()) {
      continue;
    }
    const bool escaped = line.front() == '\\';
    if (escaped) {
      line.remove_prefix(1);
    }
    const auto malformed = [&] {
      return std::runtime_error("the digest list " + origin + " has on line " + std::to_string(number) +
                                " no SHA-256 digest and file name as sha256sum writes them");
    };
    // 67 is 64 digits, two separator characters and at least one character of name. Testing the
    // size first keeps the indexing of the separators in range.
    if (line.size() < 67 || !is_hex_digest(line.substr(0, 64)) || line[64] != ' ' ||
        (line[65] != ' ' && line[65] != '*')) {
      throw malformed();
    }
    const auto name = escaped ? unescaped(line.substr(66)) : std::optional<std::string>(line.substr(66));
    if (!name) {
      throw malformed();
    }
    // Only the last path component is kept, so a line for "build/libfoo.so" is found under
    // "libfoo.so", the form in which the installer asks.
    const auto file_name = fs::u8path(*name).filename().u8string();
    if (file_name.empty() || file_name == "." || file_name == "..") {
      throw malformed();
    }
    list.m_digests.emplace(file_name, lower(std::string(line.substr(0, 64))));
  }
  return list;
}

// The name and the content are separate because a link is looked up under its own name while its
// target is hashed.
std::optional<std::string> digest_list::refusal(const std::string& file_name, const fs::path& content) const {
  const auto [first, last] = m_digests.equal_range(file_name);
  if (first == last) {
    return file_name + " is not listed in the digest list " + m_origin;
  }
  std::string digest;
  try {
    digest = sha256_of(content);
  } catch (const std::exception& error) {
    // A file that cannot be hashed is refused like a mismatch, so one unreadable file does not end
    // a directory install.
    return std::string("its digest cannot be computed: ") + error.what();
  }
  for (auto entry = first; entry != last; ++entry) {
    if (entry->second == digest) {
      return std::nullopt;
    }
  }
  return "its SHA-256 " + digest + " is not the one listed for " + file_name + " in the digest list " +
         m_origin;
}

trust_checks::trust_checks() : m_user(::geteuid()) {}

// Asking about a group can walk the whole account database, and the files of one directory tend to
// share group and owner. An answer stays fixed for the life of this object.
bool trust_checks::owner_alone_in(gid_t group, uid_t owner) const {
  const auto key = std::pair(group, owner);
  if (const auto known = m_alone.find(key); known != m_alone.end()) {
    return known->second;
  }
  return m_alone.emplace(key, only_owner_in(group, owner)).first->second;
}

// Returns the first objection only. Ownership comes before the mode bits, since an owner can
// change the mode at will.
std::optional<std::string> trust_checks::judge(const fs::path& path, bool sticky_accepted) const {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return path.u8string() + " cannot be examined: " + std::generic_category().message(errno);
  }
  if (status.st_uid != 0 && status.st_uid != m_user) {
    return path.u8string() + " is owned by " + user_text(status.st_uid) +
           ", neither root nor this process's " + user_text(m_user);
  }
  // In a sticky folder users cannot rename or remove what others own, so a parent such as /tmp
  // with mode 1777 passes. It is not accepted for the bundle directory itself, where others could
  // still add files.
  if (sticky_accepted && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0) {
    return std::nullopt;
  }
  if ((status.st_mode & S_IWOTH) != 0) {
    return path.u8string() + " is writable by others (" + mode_text(status.st_mode) + ")";
  }
  // Group write access is tolerated when the owner is alone in the group: 0775 passes with a
  // private group and is reported with a shared one.
  if ((status.st_mode & S_IWGRP) != 0 && !owner_alone_in(status.st_gid, status.st_uid)) {
    return path.u8string() + " is writable by its " + group_text(status.st_gid) +
           ", which others belong to (" + mode_text(status.st_mode) + ")";
  }
  return std::nullopt;
}

// The caller's flag applies to the first folder only. For /opt/app/bundles the folders judged are
// bundles, app, opt and the root, and the reasons of all are collected.
std::vector<std::string> trust_checks::folders(fs::path folder, bool sticky_accepted) const {
  std::vector<std::string> reasons;
  for (;;) {
    if (auto reason = judge(folder, sticky_accepted)) {
      reasons.push_back(std::move(*reason));
    }
    if (folder == folder.root_path() || !folder.has_parent_path()) {
      return reasons;
    }
    folder = folder.parent_path();
    sticky_accepted = true;
  }
}

std::vector<std::string> trust_checks::directory(const fs::path& directory) const {
  std::error_code error;
  const fs::path canonical = fs::canonical(directory, error);
  if (error) {
    return {directory.u8string() + " cannot be resolved: " + error.message()};
  }
  return folders(canonical, false);
}

// Reports on the file and on folders outside the directory's own chain; the caller adds the result
// of directory() for the rest.
std::vector<std::string> trust_checks::file(const fs::path& file, const fs::path& directory) const {
  std::error_code error;
  const fs::path target = fs::canonical(file, error);
  if (error) {
    return {file.u8string() + " cannot be resolved: " + error.message()};
  }
  std::vector<std::string> reasons;
  if (auto reason = judge(target, false)) {
    reasons.push_back(std::move(*reason));
  }
  // The usual case, a file directly in a directory given as a canonical path, ends here without
  // resolving the directory again.
  if (target.parent_path() == directory) {
    return reasons;
  }
  // The climb stops at this folder, as directory() covers it and its parents. With /opt/b as home,
  // /opt/b/x/y.so adds only /opt/b/x, while /srv/y.so adds /srv and the root.
  const fs::path home = fs::canonical(directory, error);
  // A link may lead anywhere: the folders that hold its target count as much as the directory's.
  for (fs::path folder = target.parent_path(); !error && folder != home;) {
    if (auto reason = judge(folder, true)) {
      reasons.push_back(std::move(*reason));
    }
    if (folder == folder.root_path() || !folder.has_parent_path()) {
      break;
    }
    folder = folder.parent_path();
  }
  return reasons;
}

untrusted_file::untrusted_file(const fs::path& file, const std::vector<std::string>& reasons)
    : std::runtime_error("refusing " + file.u8string() + ": " + joined(reasons)) {}

std::string joined(const std::vector<std::string>& reasons) {
  std::string text;
  for (const auto& reason : reasons) {
    if (!text.empty()) {
      text += "; ";
    }
    text += reason;
  }
  return text;
}

} // namespace bedrock
