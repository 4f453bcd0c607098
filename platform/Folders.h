#pragma once
// Foundation's folder services over Linux: the standard-folder lookup, the
// home folder and the bundle identifier; the file manager's remove-item and
// copy-item operations; an item's display name. Lookups follow the folder
// resolver's rules (XDG variables, absolute values only) and give "" when
// there is no folder, never "/". Paths are UTF-8 bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

// Directory codes and the user's domain mask of NSSearchPathForDirectoriesInDomains.
inline constexpr uint32_t NSDocumentDirectory = 9;
inline constexpr uint32_t NSCachesDirectory = 13;
inline constexpr uint32_t NSApplicationSupportDirectory = 14;
inline constexpr uint32_t NSUserDomainMask = 1;

class Folders {
 public:
  // The first folder of the search for Directory in the domains of DomainMask,
  // without a trailing slash; "" for a code or domain that has none here
  // (only the user's domain and the three codes above have folders).
  static std::string StandardFolder(uint32_t Directory, uint32_t DomainMask);
  // $HOME (absolute values only); "" when it is unusable.
  static std::string Home();
  // The bundle identifier fixed at build time; "" when the build set none.
  static std::string BundleId();

  // Removes the item at Path with everything below it, never following a
  // symbolic link: not a final link of Path (the link itself goes), not one
  // met inside, not one swapped in while the walk runs. Below the top the walk
  // uses descriptors and raw entry names only, and it never enters a mount
  // point (of another file system or a bind mount), which stays: not one
  // inside, and not the top itself, which then stays whole (False). A folder
  // whose mount the kernel cannot tell counts as a mount point. Any depth
  // goes: the walk holds a bounded number of descriptors and no call stack per
  // level. True when nothing is left at Path (also when nothing was there).
  // Refuses, touching nothing, "", a path whose last part is "", "." or "..",
  // and one holding a zero byte.
  static bool RemoveTree(const std::string& Path);

  // RemoveTree for the item Base/Names[0]/.../Names[n-1] where no link may be
  // followed below Base: Base is opened one part at a time from the root, so
  // it may be longer than the kernel takes as one path (links in it are
  // followed), every name but the last from the folder before it as a folder
  // that is no link. The last is removed relative to its parent as RemoveTree
  // removes a path: a final link goes itself. False, touching nothing, when a
  // name on the way is a link or a file or cannot be looked at; True when a
  // folder on the way is missing (nothing is there). Refuses an empty Base or
  // Names and any name that is "", ".", ".." or holds "/" or a zero byte.
  static bool RemoveTreeBelow(const std::string& Base, std::span<const std::string> Names);
  // The same walk; removes the last name only when it is a folder (not a link
  // to one) with nothing in it. True when it was removed.
  static bool RemoveEmptyFolderBelow(const std::string& Base, std::span<const std::string> Names);
  // The same walk; removes the last name itself when it is anything but a
  // folder: a link (whatever it leads to, or nothing), a file, a FIFO, a
  // socket, a device. A folder is never removed, not even one swapped in
  // after a look (one unlinkat without AT_REMOVEDIR). True when it was
  // removed.
  static bool RemoveNonFolderBelow(const std::string& Base, std::span<const std::string> Names);

  // What a look at the item Base/Names[0]/.../Names[n-1] found, by the walk
  // of RemoveTreeBelow.
  enum class ItemKind : uint8_t {
    None,         // nothing: a name is missing, or a file or a link to no folder stands on the way
    Folder,       // a folder (no link)
    EmptyFolder,  // a folder (no link) that holds nothing; only when the look lists folders
    Other,        // anything else at the item itself: a link (to a folder too, unless FolderLink),
                  // a file, a FIFO, a socket, a device
    FolderLink,   // a link to a folder that holds something; only when the look lists folders
    Unknown,      // the look failed: an error other than "no such file" or "not a folder" on
                  // the way or at the item, a link to a folder on the way, a refused name
  };
  // Looks at the item itself and changes nothing: a final link is the item,
  // not what it leads to. Without ListFolder that is all (a link is Other).
  // With ListFolder a folder is read too (EmptyFolder, or Unknown when it
  // cannot be read), and what a final link leads to is read as well, read
  // only, to tell its kind: FolderLink for a folder that holds something,
  // Other for an empty folder, a file or nothing, Unknown for a folder that
  // cannot be read or a look that fails otherwise. Nothing is ever changed
  // or deleted through the link. Every error that does not say the item is
  // missing or no folder gives Unknown, never None: a caller must not take
  // an item it could not see for one that is not there.
  static ItemKind KindBelow(const std::string& Base, std::span<const std::string> Names, bool ListFolder = false);

  // The identity a caller found an item to have: device (major << 32 | minor)
  // and inode number.
  struct ItemId {
    uint64_t Device = 0, Inode = 0;
  };

  // Removes everything inside the folder at Path and keeps the folder, with
  // the walk of RemoveTree and its guarantees; the folder may itself be a
  // mount point (what is on that mount is removed, a mount point inside
  // stays). Path must name the folder itself: a final link is not followed,
  // and when Expected is given the folder must be that item. True when the
  // folder is left empty; False, with nothing touched, when Path names no
  // folder (a link, a file, nothing, the wrong item) or cannot be read, and
  // False when entries are left. Refuses the same paths as RemoveTree, the
  // root too.
  static bool RemoveContents(const std::string& Path, std::optional<ItemId> Expected = std::nullopt);

  // Copies the item at Source to Dest: a file with its bytes and permission
  // bits, a link as a link (never its target), a folder with everything in it.
  // False when Dest exists or anything fails (a partial copy is left).
  static bool CopyItem(const std::string& Source, const std::string& Dest);

  // The name the file system shows for the item: its last path part; nullopt
  // when no item is at Path.
  static std::optional<std::string> LocalizedName(const std::string& Path);
};

}  // namespace platform
