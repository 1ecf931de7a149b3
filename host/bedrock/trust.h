#pragma once

#include <relay/host_export.h>

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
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

/// The SHA-256 of a file's content in lower-case hex. Throws std::system_error when it cannot be read.
RELAY_HOST_EXPORT std::string sha256_of(const std::filesystem::path& file);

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

/// Who could have written a bundle file. Only root and the process's effective user may own the
/// bundle directory, every folder above it and each bundle file (after links), and none of them
/// may be writable by group or others, with two exceptions that let nobody else in: a folder above
/// the directory that has the sticky bit (nobody can rename or replace there what they do not own),
/// and a group-writable entry whose group has no member but the entry's owner (the per-user
/// groups many systems give every account). One object serves one thread: it remembers which
/// groups it found to hold their owner alone.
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

private:
  std::vector<std::string> folders(std::filesystem::path folder, bool sticky_accepted) const;
  std::optional<std::string> judge(const std::filesystem::path& path, bool sticky_accepted) const;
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
