/*
 * Judges whether anyone but root and this process's user could change a file or the folders
 * leading to it, and compares file contents with listed SHA-256 digests. trust_checks walks a path
 * one component at a time through open descriptors, collects a readable reason for each weakness
 * of ownership, mode or ACL, and returns the descriptor it judged, so that the caller reads the
 * object that was examined. open_directory() comes first, as its set of judged folders is what
 * open_entry() and open_file() build on. digest_list works apart from this, on a name and a
 * content.
 */
#include <bedrock/trust.h>

#include <openssl/evp.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>

namespace bedrock {

namespace {

namespace fs = std::filesystem;

struct digest_context_free {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

// An account without an entry is given by number alone; user 0 usually reads "user 0 (root)".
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

std::string mode_text(mode_t mode) {
  // The file type bits are masked off, so a regular file's 0100664 reads "mode 0664"; four digits
  // and the terminator fit the buffer.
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
    // A group that is unknown or cannot be read counts as shared, so doubt leads to a reason and
    // not to silence.
    return false;
  }
  std::array<char, 4096> owner_buffer{};
  passwd owner_entry{};
  passwd* owner_found = nullptr;
  const bool owner_known =
      ::getpwuid_r(owner, &owner_entry, owner_buffer.data(), owner_buffer.size(), &owner_found) == 0 &&
      owner_found != nullptr;
  for (char** member = group_found->gr_mem; member != nullptr && *member != nullptr; ++member) {
    // Members are listed by name, so when the owner's name is unknown any member at all counts as
    // somebody else.
    if (!owner_known || std::string(*member) != owner_found->pw_name) {
      return false;
    }
  }
  // The account database is walked through one cursor per process.
  static std::mutex walking;
  const std::lock_guard<std::mutex> lock(walking);
  ::setpwent();
  bool alone = true;
  passwd entry{};
  passwd* found = nullptr;
  // This reuses the buffer that the group's member names lie in, so the loop over the members has
  // to be finished by now.
  while (::getpwent_r(&entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    // Primary groups are recorded with the account and need not show up in the group's member
    // list. Another account name with the owner's user number is still the owner.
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

// Digests may be listed in capitals; lowered, they can be compared as plain text with what
// sha256_of() writes.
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
    // A backslash with nothing after it, like one before an unknown letter, makes the whole name
    // invalid instead of being taken literally.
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

std::system_error last_error(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

/// What an object that is no regular file is, in a reason.
std::string kind_text(mode_t mode) {
  if (S_ISFIFO(mode)) {
    return "a FIFO";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  if (S_ISCHR(mode)) {
    return "a character device";
  }
  if (S_ISBLK(mode)) {
    return "a block device";
  }
  if (S_ISDIR(mode)) {
    return "a folder";
  }
  if (S_ISLNK(mode)) {
    return "a link";
  }
  return "no regular file";
}

/// The path by which an open descriptor's object is reached whatever it is (a descriptor opened
/// with O_PATH included), for the calls that take only a path.
std::string descriptor_path(int descriptor) {
  return "/proc/self/fd/" + std::to_string(descriptor);
}

/// A regular file opened for reading, never waiting on a FIFO or a device: throws otherwise.
file_descriptor open_regular(const fs::path& file) {
  // O_NONBLOCK keeps the open from waiting for a FIFO's writer, and O_NOCTTY keeps a terminal from
  // becoming the controlling one. Links are followed here, unlike in the member function of the
  // same name.
  file_descriptor input(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (input.get() < 0) {
    // Built before the stat() below, which may overwrite errno.
    const auto error = last_error("cannot open " + file.u8string());
    // A socket cannot be opened at all: said for what it is.
    if (::stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      throw std::runtime_error(file.u8string() + " is " + kind_text(status.st_mode) + ", not a regular file");
    }
    throw error;
  }
  // Asked of the descriptor, so the answer holds for what was opened even if the name has since
  // come to mean something else.
  if (::fstat(input.get(), &status) != 0) {
    throw last_error("cannot examine " + file.u8string());
  }
  if (!S_ISREG(status.st_mode)) {
    throw std::runtime_error(file.u8string() + " is " + kind_text(status.st_mode) + ", not a regular file");
  }
  return input;
}

struct acl_free_deleter {
  void operator()(void* object) const noexcept { ::acl_free(object); }
};
using acl_pointer = std::unique_ptr<std::remove_pointer_t<acl_t>, acl_free_deleter>;

/// Whether the ACL entry grants write, within `mask` (the mask's own write, or true without one).
bool entry_writes(acl_entry_t entry, bool mask) {
  acl_permset_t permissions = nullptr;
  return ::acl_get_permset(entry, &permissions) == 0 && ::acl_get_perm(permissions, ACL_WRITE) == 1 && mask;
}

/// Whether the owning group may write, for an object with an extended access ACL (whose mode shows
/// the mask in the group bits): its own entry within the mask. None without a mask.
std::optional<bool> group_entry_writes(const char* acl_path) {
  // Take a file of mode 0664 whose ACL gives the group r--, user 1001 rw- and the mask rw-. The
  // mode suggests that the group may write, but this returns false, as the group's own entry lacks
  // it.
  const acl_pointer acl(::acl_get_file(acl_path, ACL_TYPE_ACCESS));
  if (!acl) {
    return std::nullopt;
  }
  std::optional<bool> mask;
  bool group = false;
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl.get(), which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    if (::acl_get_tag_type(entry, &tag) != 0) {
      continue;
    }
    if (tag == ACL_MASK) {
      mask = entry_writes(entry, true);
    } else if (tag == ACL_GROUP_OBJ) {
      group = entry_writes(entry, true);
    }
  }
  // Without a mask the group bits of the mode are the group's own entry, so the caller falls back
  // to them.
  if (!mask) {
    return std::nullopt;
  }
  return group && *mask;
}

std::string link_target(int at, const char* name) {
  std::array<char, PATH_MAX> target{};
  const ssize_t size = ::readlinkat(at, name, target.data(), target.size());
  // readlinkat() cuts a long target without saying so. A completely filled buffer may hold such a
  // cut target and is treated as a failure, which callers see as an empty string.
  if (size < 0 || static_cast<std::size_t>(size) == target.size()) {
    return {};
  }
  return std::string(target.data(), static_cast<std::size_t>(size));
}

// Made on first use, so a hook can be set even while other static objects are still being
// initialised.
std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}

checked_hook& hook_slot() {
  static checked_hook hook;
  return hook;
}

/// Calls the hook set for `file`, once it is opened and judged.
void after_check(const fs::path& file) {
  checked_hook hook;
  {
    // The hook is copied under the lock and called after it is released, so it may itself call
    // set_checked_hook() without a deadlock.
    const std::lock_guard<std::mutex> lock(hook_mutex());
    hook = hook_slot();
  }
  if (hook) {
    hook(file);
  }
}

} // namespace

file_descriptor::~file_descriptor() {
  if (m_descriptor >= 0) {
    ::close(m_descriptor);
  }
}

file_descriptor& file_descriptor::operator=(file_descriptor&& other) noexcept {
  // Without this test, moving an object onto itself would close the descriptor and then keep its
  // number.
  if (this != &other) {
    if (m_descriptor >= 0) {
      ::close(m_descriptor);
    }
    m_descriptor = other.release();
  }
  return *this;
}

void set_checked_hook(checked_hook hook) {
  const std::lock_guard<std::mutex> lock(hook_mutex());
  hook_slot() = std::move(hook);
}

const char* trust_policy_name(trust_policy policy) noexcept {
  switch (policy) {
  case trust_policy::off:
    return "off";
  case trust_policy::warn:
    return "warn";
  case trust_policy::enforce:
    return "enforce";
  }
  // Reached only by a value outside the enumeration, such as one cast from a number.
  return "unknown";
}

std::optional<trust_policy> trust_policy_named(std::string_view name) noexcept {
  // Compares with the names that trust_policy_name() gives, so both directions agree. The match is
  // exact: "Warn" names no policy.
  for (const auto policy : {trust_policy::off, trust_policy::warn, trust_policy::enforce}) {
    if (name == trust_policy_name(policy)) {
      return policy;
    }
  }
  return std::nullopt;
}

std::string sha256_of(const fs::path& file) {
  const file_descriptor input = open_regular(file);
  return sha256_of(input.get(), file.u8string());
}

std::string sha256_of(int file, const std::string& name) {
  const std::unique_ptr<EVP_MD_CTX, digest_context_free> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("cannot set up a SHA-256 digest");
  }
  std::array<unsigned char, 65536> chunk{};
  for (off_t offset = 0;;) {
    // Reading by offset starts at the beginning whatever was read before and leaves the position
    // alone, so one descriptor can be hashed and then copied.
    const ssize_t count = ::pread(file, chunk.data(), chunk.size(), offset);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw last_error("cannot read " + name);
    }
    if (count == 0) {
      break;
    }
    offset += count;
    EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(count));
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &size);
  static constexpr const char* digits = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    // The high half of each byte comes first: 0xAF gives "a" then "f". The 32 bytes of a SHA-256
    // become 64 characters, the length is_hex_digest() asks for.
    text += digits[digest[i] >> 4U];
    text += digits[digest[i] & 0xFU];
  }
  return text;
}

digest_list digest_list::read(const fs::path& file) {
  std::string text;
  try {
    const file_descriptor input = open_regular(file);
    std::array<char, 65536> chunk{};
    for (;;) {
      const ssize_t count = ::read(input.get(), chunk.data(), chunk.size());
      if (count < 0 && errno == EINTR) {
        continue;
      }
      if (count < 0) {
        throw last_error("cannot read " + file.u8string());
      }
      if (count == 0) {
        break;
      }
      text.append(chunk.data(), static_cast<std::size_t>(count));
    }
  } catch (const std::system_error&) {
    // std::system_error is a std::exception too, so this handler has to stand before the general
    // one.
    throw std::runtime_error("cannot read the digest list " + file.u8string());
  } catch (const std::exception& error) {
    // No regular file: said what it is, as nothing was waited on.
    throw std::runtime_error("cannot read the digest list " + file.u8string() + ": " + error.what());
  }
  return parse(text, file.u8string());
}

digest_list digest_list::parse(std::string_view text, const std::string& origin) {
  digest_list list;
  list.m_origin = origin;
  std::size_t number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // On a last line without a newline `end` is npos: the line takes all that remains and the text
    // becomes empty, which ends the loop.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Empty lines are counted before they are skipped, so the number in a message is the one an
    // editor shows.
    ++number;
    if (line.empty()) {
      continue;
    }
    // A leading backslash says that the name is escaped. It is taken off first, so the columns
    // below are the same for both kinds of line.
    const bool escaped = line.front() == '\\';
    if (escaped) {
      line.remove_prefix(1);
    }
    const auto malformed = [&] {
      return std::runtime_error("the digest list " + origin + " has on line " + std::to_string(number) +
                                " no SHA-256 digest and file name as sha256sum writes them");
    };
    // The digest fills columns 0 to 63, a space is at 64, a space or asterisk at 65, and the name
    // starts at 66. With a name of at least one character that makes 67.
    if (line.size() < 67 || !is_hex_digest(line.substr(0, 64)) || line[64] != ' ' ||
        (line[65] != ' ' && line[65] != '*')) {
      throw malformed();
    }
    const auto name = escaped ? unescaped(line.substr(66)) : std::optional<std::string>(line.substr(66));
    if (!name) {
      throw malformed();
    }
    // Only the last component counts: "build/a.so" is listed as "a.so". A name ending in a slash
    // leaves nothing here and is rejected.
    const auto file_name = fs::u8path(*name).filename().u8string();
    if (file_name.empty() || file_name == "." || file_name == "..") {
      throw malformed();
    }
    list.m_digests.emplace(file_name, lower(std::string(line.substr(0, 64))));
  }
  return list;
}

std::optional<std::string> digest_list::refusal(const std::string& file_name, const fs::path& content) const {
  // An unlisted name is refused before the content is opened. Here and in the overload below, an
  // empty result means accepted.
  const auto [first, last] = m_digests.equal_range(file_name);
  if (first == last) {
    return file_name + " is not listed in the digest list " + m_origin;
  }
  try {
    const file_descriptor input = open_regular(content);
    return refusal(file_name, input.get());
  } catch (const std::exception& error) {
    return std::string("its digest cannot be computed: ") + error.what();
  }
}

std::optional<std::string> digest_list::refusal(const std::string& file_name, int content) const {
  const auto [first, last] = m_digests.equal_range(file_name);
  if (first == last) {
    return file_name + " is not listed in the digest list " + m_origin;
  }
  std::string digest;
  try {
    digest = sha256_of(content, file_name);
  } catch (const std::exception& error) {
    // A content that cannot be read is refused with the cause, not passed over.
    return std::string("its digest cannot be computed: ") + error.what();
  }
  // One matching digest among those found under the name is enough.
  for (auto entry = first; entry != last; ++entry) {
    if (entry->second == digest) {
      return std::nullopt;
    }
  }
  return "its SHA-256 " + digest + " is not the one listed for " + file_name + " in the digest list " +
         m_origin;
}

// The effective user is taken once; a later change of it is not noticed by this object.
trust_checks::trust_checks() : m_user(::geteuid()) {}

// Walking the account database is slow, so each pair of group and owner is looked up once and
// remembered for the life of this object. Later changes in membership go unseen. The cache is
// filled from const methods without a lock, so threads must not share an object unguarded.
bool trust_checks::owner_alone_in(gid_t group, uid_t owner) const {
  const auto key = std::pair(group, owner);
  if (const auto known = m_alone.find(key); known != m_alone.end()) {
    return known->second;
  }
  return m_alone.emplace(key, only_owner_in(group, owner)).first->second;
}

std::optional<std::string> trust_checks::acl_reason(const fs::path& path, const char* acl_path, uid_t owner,
                                                    bool default_acl) const {
  const acl_pointer acl(::acl_get_file(acl_path, default_acl ? ACL_TYPE_DEFAULT : ACL_TYPE_ACCESS));
  if (!acl) {
    if (errno == ENOTSUP || errno == ENODATA) {
      return std::nullopt; // a file system without ACLs
    }
    return path.u8string() +
           " cannot be examined: its ACL cannot be read: " + std::generic_category().message(errno);
  }
  // The mask limits entries that may come before it in the list, so it is looked for in a pass of
  // its own. Without one, nothing is limited.
  bool mask = true;
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl.get(), which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    if (::acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK) {
      mask = entry_writes(entry, true);
    }
  }
  const std::string how = default_acl ? " makes what is created in it writable by " : " is writable by ";
  const std::string through = default_acl ? " through its default ACL" : " through its ACL";
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl.get(), which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    // The mask does not apply to others. User 1001 with rw- under a mask of r-- cannot write and
    // is skipped.
    if (::acl_get_tag_type(entry, &tag) != 0 || !entry_writes(entry, tag == ACL_OTHER || mask)) {
      continue;
    }
    if (tag == ACL_USER) {
      const std::unique_ptr<void, acl_free_deleter> qualifier(::acl_get_qualifier(entry));
      // An entry whose user cannot be read gets a number that stands for no account, so it is
      // reported and not ignored.
      const uid_t user = qualifier ? *static_cast<const uid_t*>(qualifier.get()) : static_cast<uid_t>(-1);
      if (user != 0 && user != owner && user != m_user) {
        return path.u8string() + how + user_text(user) + through;
      }
    } else if (tag == ACL_GROUP) {
      const std::unique_ptr<void, acl_free_deleter> qualifier(::acl_get_qualifier(entry));
      const gid_t group = qualifier ? *static_cast<const gid_t*>(qualifier.get()) : static_cast<gid_t>(-1);
      if (!qualifier || !owner_alone_in(group, owner)) {
        return path.u8string() + how + "its " + group_text(group) + ", which others belong to," + through;
      }
    } else if (default_acl && tag == ACL_OTHER) {
      // For an access ACL this case is left to judge(), which sees the same permission in the mode
      // bits.
      return path.u8string() + how + "others" + through;
    }
  }
  return std::nullopt;
}

// An empty result means that no reason was found. The flags differ by role: folders passed through
// accept the sticky bit, the final directory does not and has its default ACL judged as well, and
// files use neither.
std::vector<std::string> trust_checks::judge(int descriptor, const fs::path& path, bool sticky_accepted,
                                             bool judge_default) const {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    return {path.u8string() + " cannot be examined: " + std::generic_category().message(errno)};
  }
  // An owner can change the mode at will, so with a foreign owner the rest is not looked at.
  if (status.st_uid != 0 && status.st_uid != m_user) {
    return {path.u8string() + " is owned by " + user_text(status.st_uid) +
            ", neither root nor this process's " + user_text(m_user)};
  }
  // In a sticky folder users cannot rename or remove each other's entries, so passing through /tmp
  // with mode 1777 gives no reason. As the bundle directory itself it is reported, because anyone
  // could add files to it.
  if (sticky_accepted && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0) {
    return {};
  }
  std::vector<std::string> reasons;
  const std::string acl_path = descriptor_path(descriptor);
  // An access ACL of the mode's three entries alone (or none) says what the mode bits say; only
  // an extended one needs reading. A default ACL counts as extended here, and so does every answer
  // for a descriptor opened without read access (a folder's), which cannot be asked by descriptor.
  const bool extended = ::acl_extended_fd(descriptor) != 0;
  // With an ACL, the group bits are its mask; the group's own entry says what the group may do.
  const bool group_writes = (extended ? group_entry_writes(acl_path.c_str()) : std::nullopt)
                                .value_or((status.st_mode & S_IWGRP) != 0);
  // Write access for others covers the group's, so only one of the two is reported. A file of mode
  // 0664 gives no reason when its group holds nobody but its owner.
  if ((status.st_mode & S_IWOTH) != 0) {
    reasons.push_back(path.u8string() + " is writable by others (" + mode_text(status.st_mode) + ")");
  } else if (group_writes && !owner_alone_in(status.st_gid, status.st_uid)) {
    reasons.push_back(path.u8string() + " is writable by its " + group_text(status.st_gid) +
                      ", which others belong to (" + mode_text(status.st_mode) + ")");
  }
  if (auto reason = extended ? acl_reason(path, acl_path.c_str(), status.st_uid, false) : std::nullopt) {
    reasons.push_back(std::move(*reason));
  }
  // A default ACL has no effect on the folder itself but on what is created in it later, which
  // matters for the directory that bundles are put in.
  if (judge_default && S_ISDIR(status.st_mode)) {
    if (auto reason = acl_reason(path, acl_path.c_str(), status.st_uid, true)) {
      reasons.push_back(std::move(*reason));
    }
  }
  return reasons;
}

/// A path followed from a folder one component at a time, never through a link unseen: each folder
/// a name is looked up in is judged first, and a link is read and its target followed in its place.
struct trust_checks::walk {
  struct folder {
    file_descriptor descriptor;
    fs::path path;
  };

  const trust_checks& checks;
  // Folders are known by device and inode, not by path, so one reached by two routes is judged
  // once. The set belongs to the caller, who may fill it beforehand.
  std::set<std::pair<dev_t, ino_t>>& judged;
  std::vector<std::string>& reasons;
  std::vector<folder> chain; // from the start of the walk to the folder looked in next
  std::deque<std::string> pending;
  int links = 0;

  // The limit Linux itself uses; it ends a walk through links that point at each other.
  static constexpr int max_links = 40;

  /// The components of `path` put before what is still to be walked; an absolute path starts
  /// again from the root.
  std::optional<std::string> push(const fs::path& path) {
    // With "c.so" still pending, a link to "../x" leaves "..", "x", "c.so". The chain is
    // unchanged, so a relative target starts from the folder that holds the link.
    std::deque<std::string> components;
    for (const auto& part : path.relative_path()) {
      // A path ending in a slash has an empty last part, which names nothing.
      if (!part.empty()) {
        components.push_back(part.u8string());
      }
    }
    pending.insert(pending.begin(), components.begin(), components.end());
    if (path.is_absolute()) {
      chain.clear();
      // O_PATH needs no read permission, so folders that can be passed through but not listed can
      // still be walked.
      chain.push_back({file_descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), fs::path("/")});
      if (chain.back().descriptor.get() < 0) {
        return "/ cannot be opened: " + std::generic_category().message(errno);
      }
    }
    return std::nullopt;
  }

  /// Judges the folder looked in next, once.
  void judge_current() {
    struct stat status {};
    const auto& current = chain.back();
    // If the folder cannot be examined it is not skipped: judge() then reports that as a reason.
    if (::fstat(current.descriptor.get(), &status) == 0 &&
        !judged.emplace(status.st_dev, status.st_ino).second) {
      return;
    }
    auto found = checks.judge(current.descriptor.get(), current.path, true, false);
    reasons.insert(reasons.end(), std::make_move_iterator(found.begin()),
                   std::make_move_iterator(found.end()));
  }

  /// Follows a link found at `name` of the current folder, or says why it cannot be.
  std::optional<std::string> follow(int at, const char* name, const fs::path& where) {
    // Counted over the whole walk, not per component.
    if (++links > max_links) {
      return where.u8string() + " cannot be resolved: too many levels of links";
    }
    const std::string target = link_target(at, name);
    if (target.empty()) {
      return where.u8string() + " cannot be resolved: its link cannot be read";
    }
    return push(fs::u8path(target));
  }

  /// Walks every pending component but the last, which is left in `pending`, as folders.
  std::optional<std::string> to_last() {
    // A final "." or ".." cannot name a file, so it is walked too. "lib/../x.so" leaves "x.so"
    // pending, while "lib/.." leaves nothing, which open_file() reports.
    while (pending.size() > 1 ||
           (pending.size() == 1 && (pending.front() == "." || pending.front() == ".."))) {
      const std::string name = pending.front();
      pending.pop_front();
      if (auto error = step(name)) {
        return error;
      }
    }
    return std::nullopt;
  }

  /// Enters the folder `name` of the current one, following a link.
  std::optional<std::string> step(const std::string& name) {
    if (name == ".") {
      return std::nullopt;
    }
    if (name == "..") {
      // The chain holds real folders, as links are replaced by their targets, so the one before is
      // the true parent and need not be opened again.
      if (chain.size() > 1) {
        chain.pop_back();
        return std::nullopt;
      }
      // The walk began below the root, as open_file() does, and now goes above its start. At the
      // root itself both ".." and parent_path() stay at the root.
      const fs::path parent = chain.back().path.parent_path();
      chain.back() = {
          file_descriptor(::openat(chain.back().descriptor.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC)),
          parent};
      return chain.back().descriptor.get() < 0
                 ? std::optional<std::string>(parent.u8string() + " cannot be opened")
                 : std::nullopt;
    }
    // Whoever can write this folder decides what the name stands for, so it is judged before the
    // lookup.
    judge_current();
    const fs::path where = chain.back().path / fs::u8path(name);
    // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so its kind can be asked of
    // the descriptor.
    file_descriptor next(
        ::openat(chain.back().descriptor.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (next.get() < 0 || ::fstat(next.get(), &status) != 0) {
      return where.u8string() + " cannot be resolved: " + std::generic_category().message(errno);
    }
    if (S_ISLNK(status.st_mode)) {
      // The empty name reads the link through its own descriptor, so the target is that of the
      // link just examined, even if the name has been replaced.
      return follow(next.get(), "", where);
    }
    if (!S_ISDIR(status.st_mode)) {
      return where.u8string() + " cannot be resolved: it is " + kind_text(status.st_mode) + ", not a folder";
    }
    chain.push_back({std::move(next), where});
    return std::nullopt;
  }
};

checked_directory trust_checks::open_directory(const fs::path& directory) const {
  checked_directory result;
  walk path{*this, result.judged, result.reasons, {}, {}, 0};
  // An absolute path makes the walk start at the root, so each folder on the way is judged. Links
  // and dots are left in it for the walk to resolve.
  std::optional<std::string> error = path.push(fs::absolute(directory));
  // Every component is entered, the last one too, since a directory is wanted.
  while (!error && !path.pending.empty()) {
    const std::string name = path.pending.front();
    path.pending.pop_front();
    error = path.step(name);
  }
  if (error) {
    result.error = errno;
    result.reasons.push_back(std::move(*error));
    return result;
  }
  auto& last = path.chain.back();
  struct stat status {};
  // Recorded so that open_entry() recognises the folder and a later walk through it does not judge
  // it again by the looser rule.
  if (::fstat(last.descriptor.get(), &status) == 0) {
    result.judged.emplace(status.st_dev, status.st_ino);
  }
  auto own = judge(last.descriptor.get(), last.path, false, true);
  result.reasons.insert(result.reasons.end(), std::make_move_iterator(own.begin()),
                        std::make_move_iterator(own.end()));
  // The path as walked, with links replaced by their targets. The descriptor is handed over even
  // when there are reasons; what to do about them is the caller's decision.
  result.path = last.path;
  result.descriptor = std::move(last.descriptor);
  return result;
}

// Returns false for a link alone, which the caller has to follow. True means settled: `result`
// holds either an open descriptor or the text in `unusable`.
bool trust_checks::open_regular(int folder, const std::string& name, const fs::path& where,
                                checked_file& result) const {
  struct stat status {};
  // Looked at before opening, so that a device or FIFO normally is turned down without being
  // opened at all.
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    result.error = errno;
    result.unusable =
        where.u8string() + " cannot be examined: " + std::generic_category().message(result.error);
    return true;
  }
  if (S_ISLNK(status.st_mode)) {
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    result.unusable = where.u8string() + " is " + kind_text(status.st_mode) + ", not a regular file";
    return true;
  }
  // Put in place meanwhile, a FIFO or device opens without waiting and is told by what was opened.
  file_descriptor input(
      ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (input.get() < 0 && errno == ELOOP) {
    return false; // a link put in its place meanwhile
  }
  if (input.get() < 0 || ::fstat(input.get(), &status) != 0) {
    result.error = errno;
    result.unusable =
        where.u8string() + " cannot be opened: " + std::generic_category().message(result.error);
    return true;
  }
  if (!S_ISREG(status.st_mode)) {
    result.unusable = where.u8string() + " is " + kind_text(status.st_mode) + ", not a regular file";
    return true;
  }
  // The opened object is judged, not its name. Its reasons go in front of those that the walk
  // gathered about folders.
  auto own = judge(input.get(), where, false, false);
  result.reasons.insert(result.reasons.begin(), std::make_move_iterator(own.begin()),
                        std::make_move_iterator(own.end()));
  result.path = where;
  result.descriptor = std::move(input);
  return true;
}

std::optional<checked_file> trust_checks::open_entry(const checked_directory& directory,
                                                     const std::string& name) const {
  const int at = directory.descriptor.get();
  struct stat status {};
  // The shortcut needs a plain name and a folder that is known to be judged. A directory that
  // failed to open has no valid descriptor, so fstat() fails and nothing is returned.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      ::fstat(at, &status) != 0 || directory.judged.count({status.st_dev, status.st_ino}) == 0) {
    return std::nullopt;
  }
  checked_file result;
  if (!open_regular(at, name, directory.path / fs::u8path(name), result)) {
    return std::nullopt;
  }
  // Holds reasons about the file alone; those about its folders remain in `directory`.
  return result;
}

checked_file trust_checks::open_file(const checked_directory& directory, const fs::path& name) const {
  checked_file result;
  if (directory.descriptor.get() < 0) {
    result.error = directory.error;
    result.unusable =
        directory.reasons.empty() ? "its directory cannot be opened" : joined(directory.reasons);
    return result;
  }
  // A plain name that is no link is settled here. Absolute paths, names with a slash and links
  // take the walk below.
  if (auto entry = open_entry(directory, name.native())) {
    if (entry->descriptor.get() >= 0) {
      after_check(entry->path);
    }
    return std::move(*entry);
  }
  // A copy, because `directory` is const. Folders already judged for it are not reported a second
  // time.
  auto judged = directory.judged;
  walk path{*this, judged, result.reasons, {}, {}, 0};
  // Opened again through "." so that the walk owns its descriptor and can close it while
  // `directory` keeps its own.
  path.chain.push_back(
      {file_descriptor(::openat(directory.descriptor.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC)),
       directory.path});
  std::optional<std::string> error = path.push(name);
  // Goes round once for each link found in the last place. If a.so links to v2/b.so, the next
  // round walks v2 and tries b.so there; the link limit ends a circle.
  for (;;) {
    if (!error) {
      error = path.to_last();
    }
    if (error || path.pending.empty()) {
      result.error = errno;
      result.unusable = error ? *error : name.u8string() + " names no file";
      return result;
    }
    const std::string last = path.pending.front();
    path.pending.pop_front();
    // The walk judges a folder when it looks up the next one in it, so the folder holding the file
    // itself is still to be judged here.
    path.judge_current();
    const int at = path.chain.back().descriptor.get();
    const fs::path where = path.chain.back().path / fs::u8path(last);
    if (!open_regular(at, last, where, result)) {
      error = path.follow(at, last.c_str(), where);
      continue;
    }
    // Settled without an open file, so the hook is not called.
    if (result.descriptor.get() < 0) {
      return result;
    }
    break;
  }
  after_check(result.path);
  return result;
}

std::vector<std::string> trust_checks::directory(const fs::path& directory) const {
  return open_directory(directory).reasons;
}

std::vector<std::string> trust_checks::file(const fs::path& file, const fs::path& directory) const {
  const auto folder = open_directory(directory);
  // A relative file is taken from the current working directory, not from `directory`. Folders
  // already judged for `directory` add no reasons here; directory() returns those.
  auto checked = open_file(folder, file.is_absolute() ? file : fs::absolute(file));
  if (checked.unusable) {
    checked.reasons.push_back(std::move(*checked.unusable));
  }
  return std::move(checked.reasons);
}

untrusted_file::untrusted_file(const fs::path& file, const std::vector<std::string>& reasons)
    : std::runtime_error("refusing " + file.u8string() + ": " + joined(reasons)) {}

// Two reasons "a" and "b" become "a; b"; an empty list gives an empty text.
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
