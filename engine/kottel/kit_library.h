// The kits folder and the kits installed in it: where it is, the sorted list, and finding one kit from
// a folder path, an id or a name. Any thread; reads the disk at every call, keeps nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

// Whether a listing sums the sizes of each kit's sample files, one stat per file: the kits list shows
// them; picking a new instance's kit or finding one by its text never reads them.
enum class KitSizes { read, skip };

struct InstalledKit {
  std::string id;
  std::string name;
  std::string category;  // lower case; "user" / "electronic" when the kit names none
  std::vector<std::string> tags;
  std::string about, license, credit, source;
  std::vector<std::string> mics;
  std::filesystem::path folder;
  uint64_t pad_count = 0;
  uint64_t sample_bytes = 0;  // files under the kit's "samples" folder; 0 with KitSizes::skip
  bool user = false;
};

// VELQUOR_KITS_DIR when set and not empty, else Music/Velquor/Kits (the temporary folder when there is
// no Music folder).
std::filesystem::path kits_dir();
// The kit in `folder`, or none when its kit.json cannot be read as a kit.
std::optional<InstalledKit> kit_info_read(const std::filesystem::path& folder, bool user,
                                          KitSizes sizes = KitSizes::read);
// Bytes of every file under `folder`, links to folders followed (a folder seen once is not counted again).
uint64_t folder_size(const std::filesystem::path& folder);
// Clears what an interrupted save or install left in `folder` when the process that wrote it has
// ended: ".saving-*" and ".installing-*" folders are removed, a ".replaced-{name}-*" folder is put back
// as {name} when no such folder is there (the kill came between the two renames of the swap), and removed
// otherwise. Folders of a process still running are left alone. Any thread; writes the disk.
void kit_folder_tidy(const std::filesystem::path& folder);
// The kits of one folder (tidied first), sorted by lower-cased name (stable).
std::vector<InstalledKit> kit_folder_scan(const std::filesystem::path& folder, bool user,
                                          KitSizes sizes = KitSizes::read);
// The installed kits in name order, then the user kits (the "user" folder) in name order.
std::vector<InstalledKit> kit_library_list(const std::filesystem::path& folder,
                                           KitSizes sizes = KitSizes::read);
// A kit folder (a leading "~/" expanded), else by exact name, id, slug, name in any case or part of a name
// among the list. Its sample_bytes is not read (KitSizes::skip).
std::optional<InstalledKit> kit_find(const std::filesystem::path& kits, std::string_view text);
// Changes whenever what kit_find reads of `folder` can have changed: a kit folder added, renamed or
// removed, a kit.json written, here or in the user folder. Reads folder entries and file times only,
// never a kit.json itself, so a caller can look cheaply before it lists again.
uint64_t kits_folder_stamp(const std::filesystem::path& folder);

// Lists the installed kits and starts installing the named kit's pack when it is missing: not while an
// install of it runs or after one succeeded; after a failure, again on a later call (one more than a
// second after the failure), so a load once the network is back installs it. A folder the pack installed
// whose kit no longer reads is not installed over (it may hold the user's edits and files): its status
// says "damaged" and why.
void kit_library_refresh(std::string_view kit_id);

// Incremented when a pack install ends, and when the kits list finds a damaged pack folder mended or gone;
// the audio thread of a kit instance reads it once per block.
std::atomic<uint64_t>& kit_library_generation();

}  // namespace vq
