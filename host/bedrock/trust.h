#pragma once

#include <relay/host_export.h>

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bedrock {

/// What becomes of a bundle file that another user could have written: installed without a
/// word, installed with a warning naming it and why, or refused.
enum class trust_policy { off, warn, enforce };

/// "off", "warn" or "enforce".
RELAY_HOST_EXPORT const char* trust_policy_name(trust_policy policy) noexcept;
/// The policy of that name, or nothing for any other word.
RELAY_HOST_EXPORT std::optional<trust_policy> trust_policy_named(std::string_view name) noexcept;

/// The SHA-256 of a file's content in lower-case hex. Throws std::system_error when it cannot be read,
/// and std::runtime_error when it is no regular file (a FIFO, a socket or a device is never waited on).
RELAY_HOST_EXPORT std::string sha256_of(const std::filesystem::path& file);
/// The SHA-256 of what the open descriptor `file` reads from its start; `name` names it in messages.
RELAY_HOST_EXPORT std::string sha256_of(int file, const std::string& name);

/// An open descriptor, closed with its owner.
class RELAY_HOST_EXPORT file_descriptor {
public:
  explicit file_descriptor(int descriptor = -1) noexcept : m_descriptor(descriptor) {}
  ~file_descriptor();
  file_descriptor(file_descriptor&& other) noexcept : m_descriptor(other.release()) {}
  file_descriptor& operator=(file_descriptor&& other) noexcept;
  file_descriptor(const file_descriptor&) = delete;
  file_descriptor& operator=(const file_descriptor&) = delete;
  int get() const noexcept { return m_descriptor; }
  int release() noexcept {
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    return descriptor;
  }

private:
  int m_descriptor;
};

/// An allow-list of bundle files by content, in the format sha256sum writes: a line per file, 64
/// hex digits, a space, a space or '*', and the file's name. Files are matched by the last
/// component of the listed name, so a list made in the bundle directory or above it serves.
class RELAY_HOST_EXPORT digest_list {
public:
  /// Reads the list in `file`. Throws std::runtime_error naming the file, and the line of a line
  /// that is not a digest and a name.
  static digest_list read(const std::filesystem::path& file);
  /// The list in `text`; `origin` names it in messages.
  static digest_list parse(std::string_view text, const std::string& origin);

  /// Why the file named `file_name`, whose content is `content`, may not be installed; nothing
  /// when its content's digest is listed under its name.
  std::optional<std::string> refusal(const std::string& file_name,
                                     const std::filesystem::path& content) const;
  /// The same for the content that the open descriptor `content` reads from its start.
  std::optional<std::string> refusal(const std::string& file_name, int content) const;

  const std::string& origin() const noexcept { return m_origin; }

private:
  std::string m_origin;
  std::multimap<std::string, std::string> m_digests; // file name, digest in lower-case hex
};

/// What an installer checks before it loads code: the policy for files that others could have
/// written, and, when set, the digests that every file installed must match whatever the policy.
struct trust_settings {
  trust_policy policy = trust_policy::warn;
  std::shared_ptr<const digest_list> digests;
};

/// A folder opened by trust_checks::open_directory(): the descriptor of what was judged (opened
/// without read access, for looking names up in it), where it lies after links, and why others
/// could put code into it.
struct checked_directory {
  file_descriptor descriptor;
  std::filesystem::path path;
  std::vector<std::string> reasons;
  /// The folders judged on the way (device, inode), whose reasons are not given again for its files.
  std::set<std::pair<dev_t, ino_t>> judged;
  /// The errno of the call that failed when the descriptor is -1.
  int error = 0;
};

/// A bundle file opened by trust_checks::open_file(), for reading; what was judged is what this
/// descriptor reads, whatever is put in its place by name later.
struct checked_file {
  /// -1 when `unusable` says why nothing was opened.
  file_descriptor descriptor;
  /// Where it lies after links.
  std::filesystem::path path;
  /// Why others could have written it, or the folders that hold it outside the directory.
  std::vector<std::string> reasons;
  /// Why it is not opened at all: no regular file (a FIFO, a socket, a device, a folder), a link
  /// to nothing, a path that cannot be followed.
  std::optional<std::string> unusable;
  /// The errno of the call that failed when `unusable` comes from one, 0 otherwise.
  int error = 0;
};

/// Called once a bundle file is opened and judged and before anything uses it, with where it lies;
/// none is set unless a test sets one, to change the file's path between the check and the use.
using checked_hook = std::function<void(const std::filesystem::path&)>;
RELAY_HOST_EXPORT void set_checked_hook(checked_hook hook);

/// Who could have written a bundle file. Only root and the process's effective user may own the
/// bundle directory, every folder above it and each bundle file (after links), and none of them
/// may be writable by group or others, with two exceptions that let nobody else in: a folder above
/// the directory that has the sticky bit (nobody can rename or replace there what they do not own),
/// and a group-writable entry whose group has no member but the entry's owner (the per-user
/// groups many systems give every account). The entries of each object's POSIX access ACL count
/// as its mode bits do (write for a user other than root, the owner or this process's user, or for
/// a group with other members, within the ACL's mask), and so does the bundle directory's default
/// ACL, which the files and folders made in it get. Paths are walked from the root a component at a
/// time without following a link unseen, and each object is judged by what was opened. One object
/// serves one thread: it remembers which groups it found to hold their owner alone.
class RELAY_HOST_EXPORT trust_checks {
public:
  /// Checks for the process's effective user.
  trust_checks();
  explicit trust_checks(uid_t user) : m_user(user) {}

  /// Why others could put code into `directory`: one reason per folder, from the directory up to
  /// the root, each naming the folder and its owner or mode. Empty when nobody else can.
  std::vector<std::string> directory(const std::filesystem::path& directory) const;
  /// Why others could have written the bundle file `file` of `directory`, whose own folders are
  /// checked by directory(): the file after links, and the folders of a link's target outside
  /// `directory`. Empty when nobody else could.
  std::vector<std::string> file(const std::filesystem::path& file,
                                const std::filesystem::path& directory) const;

  /// Opens `directory` as directory() judges it; its descriptor is -1 when it cannot be followed,
  /// and `reasons` then says why.
  checked_directory open_directory(const std::filesystem::path& directory) const;
  /// Opens `name` (a relative path) of the opened `directory` for reading, as file() judges it,
  /// and only when it is a regular file: anything else is named in `unusable` and never opened for
  /// reading, so nothing waits on it.
  checked_file open_file(const checked_directory& directory, const std::filesystem::path& name) const;

private:
  struct walk;
  /// open_file() for a name directly in `directory`, which needs no walk; nothing when the name has
  /// more to it, or is a link, which the walk follows.
  std::optional<checked_file> open_entry(const checked_directory& directory, const std::string& name) const;
  /// Opens the entry `name` of the folder open as `folder` (`where` names it) without following a
  /// link and judges it into `result`: opened, or unusable with the reason. False for a link,
  /// which the caller follows.
  bool open_regular(int folder, const std::string& name, const std::filesystem::path& where,
                    checked_file& result) const;
  std::vector<std::string> judge(int descriptor, const std::filesystem::path& path, bool sticky_accepted,
                                 bool judge_default) const;
  std::optional<std::string> acl_reason(const std::filesystem::path& path, const char* acl_path, uid_t owner,
                                        bool default_acl) const;
  bool owner_alone_in(gid_t group, uid_t owner) const;

  uid_t m_user;
  // Finding another member of a group walks every account, which a directory of group-writable
  // files would otherwise do for each file.
  mutable std::map<std::pair<gid_t, uid_t>, bool> m_alone;
};

/// A bundle file that the checks or the digests refuse; what() names the file and every reason.
class RELAY_HOST_EXPORT untrusted_file : public std::runtime_error {
public:
  untrusted_file(const std::filesystem::path& file, const std::vector<std::string>& reasons);
};

/// The reasons as one text, "; " between them.
RELAY_HOST_EXPORT std::string joined(const std::vector<std::string>& reasons);

} // namespace bedrock
