// Cases the test process cannot show in itself, run in a forked child: permission bits that
// root would otherwise override, files saved by another user, and a full disk on a small
// tmpfs in a mount namespace of the child's own. The child reports what it saw as text; the
// test compares that text.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace isolated_child {

// Runs body in a forked child and returns the report it returned, or a text that names how
// the child failed.
std::string Run(const std::function<std::string()>& body);

// In a child: gives up every capability, so permission bits bind root as they bind any
// other user. False when the capabilities cannot be set.
bool DropCapabilities();

// In a child: becomes the user uid with primary group gid and the supplementary groups
// (root only). Empty on success, else why not.
std::string BecomeUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups = {});

// In a child: a mount namespace of its own (inside a user namespace of its own when not
// root) with a tmpfs of `bytes` bytes mounted on folder. Empty on success, else why not.
std::string MountSmallDisk(const std::filesystem::path& folder, std::size_t bytes);

// Fills the file system of folder with a file of its own until nothing more fits.
void FillDisk(const std::filesystem::path& folder);

// Report text that starts a child's report when the case cannot be set up here.
inline constexpr const char* kSkipped = "skipped: ";

}  // namespace isolated_child
