#pragma once

#include <string>
#include <vector>

namespace dcmSDK {

// The one definition of the names a series folder of the library holds. Its images are the
// DICOM files named after their objects; beside them the folder keeps
// - a later copy of an image waiting to be filed over it: the object's name + "-1" ...
//   "-999999", numbered in the order the copies came, the image itself having the lowest number
//   there;
// - the program's thumbnails "thrumb0" to "thrumb5", each written under its name + ".part" first;
// - hidden files, whose names begin with '.': a deletion's set-aside files (".X.removed.tmp"),
//   the temporaries of replacing writes (".X.pid-n.tmp") and anything else hidden.
// Scans, sends and archives of a series take its images only; the library's own files unit
// (studydb's LibraryFiles) is the one that renames and removes them.
class SeriesFolderNames {
public:
    // More copies of one name than this waiting beside each other to be filed is no arrival.
    static constexpr int kMaxCopies = 100;
    // The highest copy number. The numbers of an object's copies rise while copies keep waiting
    // and start again once only its image is left, so an object filed as a high number keeps
    // room for its later versions.
    static constexpr int kMaxCopyNumber = 999999;
    static constexpr int kThumbnailCount = 6;

    // name for copy 0, name + "-" + copy for the later ones.
    static std::string copyName(const std::string& name, int copy);
    // The name of image `name` when the copy named `copy` is one of it ("X-3" gives "X"); empty
    // when it is no copy's name.
    static std::string copiedName(const std::string& copy);
    // "thrumb" + n.
    static std::string thumbnailName(int n);
    // The partial file thumbnail n is written under before it takes its name.
    static std::string partialThumbnailName(int n);
    // The hidden name a deletion renames an image to before it removes it.
    static std::string setAsideName(const std::string& file);

    static bool isHidden(const std::string& name);
    // Thumbnails, their partial files and hidden files: what is no image whatever the folder
    // holds. `name` is a file name without its folder.
    static bool isCompanion(const std::string& name);
    // What a write cut off by the end of a run leaves: the hidden temporary of a replacing write
    // or of a deletion's set-aside, or a thumbnail's ".part".
    static bool isCutOffWrite(const std::string& name);

    // The images of a folder and its sub-folders (hidden ones not entered), full paths, sorted:
    // every regular file (a FIFO, a device or a socket is passed by), except companions and a
    // copy waiting beside an earlier copy of its object (its image). A path that is a file is
    // listed alone when its name is an image's.
    static std::vector<std::string> listImages(const std::string& path);
};

}  // namespace dcmSDK
