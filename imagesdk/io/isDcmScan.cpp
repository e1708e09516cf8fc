/*
 * Scans a series folder into its cache file by turning each listed image file's header into a
 * DcmFileRecord. Folders under kThreadedScanMinimum files are read on the calling thread, larger
 * ones on kScanThreads threads, with progress posted from 2 up to 99. The threads share one
 * recursive mutex for the started count, the last posted progress and their result lists. A stop
 * callback, checked before each file, ends the scan without writing or deleting the cache file.
 * Records that all share one shape and step evenly along the normal are written as a volume,
 * otherwise as a series sorted by instance number.
 */
#include "imagesdk/io/isDcmScan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "dcmsdk/SeriesFolderNames.h"
#include "dcmsdk/dcmReader.h"
#include "engine/base/Utils.h"
#include "engine/math/Vec3.h"
#include "engine/platform/FileUtils.h"
#include "imagesdk/data/isGeometry.h"
#include "imagesdk/io/DcmTagRules.h"
#include "imagesdk/io/FolderBuffer.h"
#include "imagesdk/io/PrebinFile.h"
#include "toolkit/core/NSNotificationCenter.h"

namespace isImageSDK {

namespace {

// Folders up to this many files are read on the calling thread.
constexpr size_t kThreadedScanMinimum = 51;
// Larger folders are dealt over this many threads, file j going to thread j mod 4.
constexpr int kScanThreads = 4;

// Spacing and direction are compared record against record. Position is a distance from the first
// slice's normal line, and step compares successive steps along that normal.
constexpr float kSpacingTolerance = 0.001f;
constexpr float kDirectionTolerance = 0.0001f;
constexpr float kPositionTolerance = 0.01f;
constexpr double kStepTolerance = 0.01;
// Above this angle between the last normal and the stacking direction the order is reversed.
constexpr double kReverseAngle = 1.0;

// Across a scan the value runs from 2 up to 99, and each caller skips repeats.
void postProgress(int value) {
    NSUI::NSNotificationCenter::getInstance()->postInt(nullptr, NSUI::NOTIFY_ACTIVITY_PROGRESS,
                                                       value, nullptr, true);
}

// Stored matrices hold row direction, column direction, normal and position as columns.
cocos2d::Vec3 columnOf(const DcmFileRecord& record, int column) {
    // matrixRows is a row-major 4x4, so column c is elements c, 4+c and 8+c; the position, column
    // 3, is elements 3, 7 and 11.
    return {record.matrixRows[column], record.matrixRows[4 + column],
            record.matrixRows[8 + column]};
}
cocos2d::Vec3 positionOf(const DcmFileRecord& record) {
    return columnOf(record, 3);
}
cocos2d::Vec3 normalOf(const DcmFileRecord& record) {
    return columnOf(record, 2);
}

// Size, codes and pixel type must match exactly, while spacing and the three direction columns may
// differ within tolerance. The other position must also lie on the line through the first position
// along the first normal.
bool sameShape(const DcmFileRecord& first, const DcmFileRecord& other) {
    if (other.width != first.width || other.height != first.height ||
        other.orientationCode != first.orientationCode ||
        other.headFeetCode != first.headFeetCode || other.modality != first.modality ||
        other.pixelType != first.pixelType) {
        return false;
    }
    if (std::fabs(other.spacingX - first.spacingX) > kSpacingTolerance ||
        std::fabs(other.spacingY - first.spacingY) > kSpacingTolerance) {
        return false;
    }
    // i = row * 4 + column covers the 3x3 direction part only; the position column is checked
    // below.
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            const int i = row * 4 + column;
            if (std::fabs(other.matrixRows[i] - first.matrixRows[i]) > kDirectionTolerance) {
                return false;
            }
        }
    }
    return pointLineDistance(positionOf(other), positionOf(first), normalOf(first)) <=
           kPositionTolerance;
}

// Steps along the first normal, signed, so that a stack that turns back on itself (two phases
// at the same places, say) is not taken for an evenly spaced one.
bool evenlyStacked(const std::vector<DcmFileInfo*>& records) {
    // Needs at least two records. Each step is the neighbours' offset projected on the unit
    // normal. Positions 0, 2.5 and 5.0 along it give steps 2.5 and 2.5 and pass, while 0, 2.5, 0
    // gives 2.5 then -2.5 and fails.
    cocos2d::Vec3 normal = normalOf(records[0]->file);
    const double length = normal.length();
    if (length == 0.0) {
        return false;
    }
    auto step = [&](size_t i) {
        const cocos2d::Vec3 delta = positionOf(records[i + 1]->file) - positionOf(records[i]->file);
        return double(delta.dot(normal)) / length;
    };
    const double first = step(0);
    // A zero first step, two slices at one place, is no stack.
    if (first == 0.0) {
        return false;
    }
    for (size_t i = 1; i + 1 < records.size(); ++i) {
        const double next = step(i);
        if ((next > 0.0) != (first > 0.0) || std::fabs(next - first) > kStepTolerance) {
            return false;
        }
    }
    return true;
}

// Radians between two vectors; the cosine is clamped so rounding cannot leave acos's domain.
double angleBetween(const cocos2d::Vec3& a, const cocos2d::Vec3& b) {
    const double la = a.length();
    const double lb = b.length();
    // A zero vector gives 0, which never triggers the reversal.
    if (la == 0.0 || lb == 0.0) {
        return 0.0;
    }
    const double cosine = double(a.dot(b)) / (la * lb);
    return std::acos(std::max(-1.0, std::min(1.0, cosine)));
}

template <std::size_t N>
void readRecordText(dcmSDK::dcmReader& reader, DicomTag tag, char (&field)[N]) {
    std::string text;
    readTagText(reader, tag, text);
    setRecordText(field, text);
}

// The cache record's unknown values are zeros, and only position and orientation decide its
// geometry (see DicomHeaderRules).
const DicomHeaderRules kScanRules = {0, 0.0f, kZeroDateTime, false, true};

// One hook serves every scan and may be set while scan threads run, hence the mutex.
std::mutex s_hookMutex;
std::function<void(const std::string&)> s_beforeEachFile;

// The hook is copied under the lock and called outside it, so a slow hook blocks neither
// setBeforeEachFile nor other threads.
void beforeFile(const std::string& path) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> guard(s_hookMutex);
        hook = s_beforeEachFile;
    }
    if (hook) {
        hook(path);
    }
}

}  // namespace

// Always returns true. An empty folder or a stop before scanning leaves any cache file untouched,
// and a scan that fails without being stopped deletes it.
bool isDcmScan::createBuffer(std::string folder) {
    stopped = false;
    folder = cocos2d::withTrailingSlash(folder);
    const std::string path = getFolderPrebinPath(folder);
    cocos2d::log("create buffer:%s", path.c_str());

    const std::vector<std::string> listed = dcmSDK::SeriesFolderNames::listImages(folder);
    if (listed.empty()) {
        return true;
    }
    if (stopRequested()) {
        stopped = true;
        return true;
    }
    postProgress(2);
    // Equal values are posted once: a thousand files need not become a thousand label updates.
    int last = 2;
    std::vector<std::string> files;
    files.reserve(listed.size());
    const size_t count = listed.size();
    for (size_t t = 0; t < count; ++t) {
        // Listing progress climbs from 2 to just under 12; for example, with 200 files, t = 40
        // posts 4.
        const int value = static_cast<int>(2.0 + 10.0 * double(t) / double(count));
        if (value != last) {
            postProgress(value);
            last = value;
        }
        // Names are stored relative to the folder by dropping the first folder.size() characters
        // of each listed path.
        files.push_back(listed[t].substr(folder.size()));
    }
    if (!scan(folder, files) && !stopped) {
        std::remove(path.c_str());
    }
    return true;
}

// Each thread argument points at the counter, progress value and mutex, which are locals; the
// threads are joined before this function goes on, so those locals outlive them.
bool isDcmScan::scan(const std::string& folder, const std::vector<std::string>& files) {
    std::recursive_mutex mutex;
    int started = 0;
    int lastProgress = -1;
    // For example, 50 files are read on this thread, while 51 files use four threads.
    const int threads = files.size() < kThreadedScanMinimum ? 1 : kScanThreads;
    std::vector<isDcmScan_scan> arguments(static_cast<size_t>(threads));
    for (isDcmScan_scan& argument : arguments) {
        argument.folder = folder;
        argument.listing = &files;
        argument.mutex = &mutex;
        argument.started = &started;
        argument.total = static_cast<int>(files.size());
        argument.lastProgress = &lastProgress;
        // stop is passed only when set, so scanFile can test the pointer.
        argument.stop = stop ? &stop : nullptr;
    }
    // Files are dealt round robin by listing index; with four threads, thread 1 gets files 1, 5, 9
    // and so on.
    for (size_t j = 0; j < files.size(); ++j) {
        arguments[j % arguments.size()].files.push_back(j);
    }
    if (threads == 1) {
        scanFile(&arguments[0]);
    } else {
        std::vector<std::thread> workers;
        for (isDcmScan_scan& argument : arguments) {
            workers.emplace_back(&isDcmScan::scanFile, &argument);
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
    }

    // Gathered thread by thread; sortByInstance, or arrangeVolume through it, sets the order.
    std::vector<DcmFileInfo*> records;
    bool forceSeries = false;
    // stopped is recomputed from the threads' own flags.
    stopped = false;
    for (isDcmScan_scan& argument : arguments) {
        for (auto& record : argument.results) {
            records.push_back(record.get());
        }
        forceSeries = forceSeries || argument.forceSeries;
        stopped = stopped || argument.stopped;
    }
    // A stop discards everything read. A folder with no readable image also fails, and
    // createBuffer then deletes the cache file.
    if (stopped || records.empty()) {
        return false;
    }
    const std::string path = getFolderPrebinPath(folder);
    // A single file, or any one file that cannot join a volume, makes the whole folder a series.
    if (forceSeries || records.size() == 1) {
        sortByInstance(records);
        return writeSeriesBuffer(path, records);
    }
    return arrangeVolume(records) ? writeVolumeBuffer(path, records)
                                  : writeSeriesBuffer(path, records);
}

// Shape is checked against the first record in listing order, before sorting. Stepping is then
// measured in instance order, and a false result still leaves the records sorted.
bool isDcmScan::arrangeVolume(std::vector<DcmFileInfo*>& records) {
    postProgress(94);
    bool volume = !records.empty();
    for (size_t i = 1; volume && i < records.size(); ++i) {
        volume = sameShape(records[0]->file, records[i]->file);
    }
    postProgress(97);
    sortByInstance(records);
    volume = volume && records.size() > 1 && evenlyStacked(records);
    postProgress(99);
    if (!volume) {
        return false;
    }
    const cocos2d::Vec3 direction =
        positionOf(records.back()->file) - positionOf(records.front()->file);
    // If the last normal points more than 1 radian (about 57 degrees) away from the first-to-last
    // direction, the stack is reversed so it runs along its normals.
    if (angleBetween(normalOf(records.back()->file), direction) > kReverseAngle) {
        std::reverse(records.begin(), records.end());
    }
    return true;
}

// Records with an instance number come first, in ascending order. Ties, and records without a
// number, keep listing order through listed.
void isDcmScan::sortByInstance(std::vector<DcmFileInfo*>& records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const DcmFileInfo* a, const DcmFileInfo* b) {
                         if (a->instance.has_value() != b->instance.has_value()) {
                             return a->instance.has_value();
                         }
                         if (a->instance != b->instance) {
                             return *a->instance < *b->instance;
                         }
                         return a->listed < b->listed;
                     });
}

void isDcmScan::setBeforeEachFile(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> guard(s_hookMutex);
    s_beforeEachFile = std::move(hook);
}

// Each thread has its own reader. Before each file it posts progress from 12 to just under 92 by
// files started; with 100 files, the one started after 50 others posts 52.
void isDcmScan::scanFile(isDcmScan_scan* argument) {
    dcmSDK::dcmReader reader;
    for (const std::size_t listed : argument->files) {
        // A stop leaves this thread's partial results, which scan then discards.
        if (argument->stop && (*argument->stop)()) {
            argument->stopped = true;
            return;
        }
        {
            std::lock_guard<std::recursive_mutex> guard(*argument->mutex);
            const int value = static_cast<int>(12.0 + 80.0 * double(*argument->started) /
                                                          double(argument->total));
            if (value != *argument->lastProgress) {
                postProgress(value);
                *argument->lastProgress = value;
            }
            *argument->started += 1;
        }
        const std::string& name = (*argument->listing)[listed];
        const std::string path = argument->folder + name;
        beforeFile(path);
        // A file that does not open or whose header cannot be read is skipped and simply missing
        // from the results.
        if (!reader.setFile(path.c_str())) {
            continue;
        }
        auto info = std::make_unique<DcmFileInfo>();
        bool forceSeries = false;
        if (!readRecord(reader, *info, forceSeries)) {
            continue;
        }
        info->name = name;
        info->folder = argument->folder;
        info->listed = listed;
        // Results and forceSeries are updated under the shared mutex, though each thread writes
        // only its own argument.
        std::lock_guard<std::recursive_mutex> guard(*argument->mutex);
        argument->forceSeries = argument->forceSeries || forceSeries;
        argument->results.push_back(std::move(info));
    }
}

// forceSeries is set when the file lacks valid geometry or pixel spacing, has more than one frame,
// or has no instance number tag. The result is false when the pixel type cannot be read or no
// stored type fits.
bool isDcmScan::readRecord(dcmSDK::dcmReader& reader, DcmFileInfo& info, bool& forceSeries) {
    DcmFileRecord& record = info.file;
    dcmSDK::dcmReader::PixelType libraryType = dcmSDK::dcmReader::PIXEL_UINT8;
    if (!reader.readDicomPixelType(libraryType)) {
        return false;
    }
    DicomHeader header;
    if (!readDicomHeader(reader, kScanRules, header)) {
        return false;
    }
    record.modality = header.modality;
    record.orientationCode = header.orientationCode;
    record.headFeetCode = header.headFeetCode;
    record.geometryValid = header.geometryValid ? 1 : 0;
    record.pixelSpacingMissing = header.hasPixelSpacing ? 0 : 1;
    // A file that cannot be placed, or whose pixels have no size, cannot be part of a volume.
    if (!header.geometryValid || !header.hasPixelSpacing) {
        forceSeries = true;
    }
    // matrixToRows stores the matrix row-major, the layout columnOf reads back.
    matrixToRows(header.matrix, record.matrixRows);
    record.width = header.width;
    record.height = header.height;
    record.frames = static_cast<std::int16_t>(header.frames);
    if (header.frames > 1) {
        forceSeries = true;
    }
    record.spacingX = header.spacingX;
    record.spacingY = header.spacingY;
    if (!header.sex.empty()) {
        // A sex other than F or M is stored as 'U'; an empty value leaves the record's default.
        record.sex = header.sex == "F" ? 'F' : header.sex == "M" ? 'M' : 'U';
    }
    record.patientWeight = header.patientWeight;
    record.patientSize = header.patientSize;
    setRecordText(record.scanOptions, header.scanOptions);
    record.triggerTime = header.triggerTime;
    record.rrIntervals = header.rrIntervals;
    record.timeSlots = header.timeSlots;
    record.slicesPerPhase = header.slicesPerPhase;
    record.timeSlices = header.timeSlices;
    record.bitsAllocated = header.bitsAllocated;
    record.rescaleIntercept = header.rescaleIntercept;
    record.rescaleSlope = header.rescaleSlope;
    record.signCode = header.signCode;
    record.windowCentre = header.windowCentre;
    record.windowWidth = header.windowWidth;
    if (header.modality == 1) {
        record.decayFactor = header.decayFactor;
        record.decayCorrection = header.decayCorrection;
        record.totalDose = header.totalDose;
        record.suvFactor = header.suvFactor;
        record.halfLife = header.halfLife;
        record.units = header.units;
        record.acquired = header.acquired;
        record.injected = header.injected;
        record.decayValid = header.decayValid ? 1 : 0;
    }

    std::string text;
    readRecordText(reader, dicomTags::InstitutionName, record.institutionName);
    readRecordText(reader, dicomTags::SeriesDescription, record.seriesDescription);
    // The date is taken only when exactly 8 characters long, and the time only when longer than 5.
    if (readTagText(reader, dicomTags::SeriesDate, text) && text.size() == 8) {
        parseDicomDate(text, record.seriesDateTime);
    }
    if (readTagText(reader, dicomTags::SeriesTime, text) && text.size() > 5) {
        parseDicomTime(text, record.seriesDateTime);
    }
    readRecordText(reader, dicomTags::PatientName, record.patientName);
    readRecordText(reader, dicomTags::PatientID, record.patientID);
    readRecordText(reader, dicomTags::PatientAge, record.patientAge);
    readRecordText(reader, dicomTags::StudyID, record.studyID);
    readRecordText(reader, dicomTags::SeriesNumber, record.seriesNumber);
    if (readTagText(reader, dicomTags::InstanceNumber, text)) {
        int number = 0;
        // An instance number present but not parsed leaves info.instance empty, which puts the
        // file after the numbered ones without forcing a series.
        if (integerFromText(text, number)) {
            info.instance = number;
        }
        // The record keeps the number in 16 bits.
        record.instanceNumber = static_cast<std::int16_t>(number);
    } else {
        forceSeries = true;
    }

    record.pixelType =
        choosePixelType(record.bitsAllocated, libraryType, record.modality, record.rescaleSlope,
                        record.rescaleIntercept, record.signCode);
    return record.pixelType >= 0;
}

bool isDcmScan::writeSeriesBuffer(const std::string& path,
                                  const std::vector<DcmFileInfo*>& records) {
    return PrebinFile::writeSeriesBuffer(path, records);
}

bool isDcmScan::writeVolumeBuffer(const std::string& path,
                                  const std::vector<DcmFileInfo*>& records) {
    return PrebinFile::writeVolumeBuffer(path, records);
}

}  // namespace isImageSDK
