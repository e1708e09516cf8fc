/*
 * Fills SeriesTags from one DICOM file, using the caller's fallbacks where institution or modality
 * does not read, and appends the values to a database row in a fixed order.
 */
#include "studydb/SeriesTagReader.h"

#include "dcmsdk/dcmReader.h"
#include "studydb/AppLanguage.h"
#include "toolkit/core/NSDBUtil.h"

namespace studydb {

void SeriesTags::addTo(NSUI::NSDBDataModel& row) const {
    // The order must match the series lists' columns.
    row.addValue(columns);
    row.addValue(rows);
    row.addValue(institution);
    row.addValue(modality);
    row.addValue(exposure);
    row.addValue(seriesNumber);
}

bool SeriesTagReader::read(dcmSDK::dcmReader& reader, const std::string& file,
                           const Fallbacks& fallbacks, SeriesTags& tags) {
    // Reset first, so a file that does not open leaves only default values.
    tags = SeriesTags();
    reader.setLanguage(currentLanguage());
    if (!reader.setFile(file.c_str())) {
        return false;
    }
    // One buffer serves every tag; each read is copied out into a string before the next.
    char text[1024];
    const auto tag = [&](unsigned short group, unsigned short element, bool* found,
                         const std::string& fallback) {
        const bool read = reader.readDicomTagString(group, element, text, sizeof(text));
        if (found != nullptr) {
            *found = read;
        }
        // A tag that does not read gives its fallback and, for columns and rows, leaves the
        // matching `has` flag false.
        return read ? std::string(text) : fallback;
    };
    tags.columns = tag(0x0028, 0x0011, &tags.hasColumns, "");
    tags.rows = tag(0x0028, 0x0010, &tags.hasRows, "");
    tags.institution = tag(0x0008, 0x0080, nullptr, fallbacks.institution);
    tags.modality = tag(0x0008, 0x0060, nullptr, fallbacks.modality);
    // Only CT gets an exposure; missing values leave just the units, as in "kV 200mA".
    if (tags.modality == "CT") {
        tags.exposure =
            tag(0x0018, 0x0060, nullptr, "") + "kV " + tag(0x0018, 0x1151, nullptr, "") + "mA";
    }
    tags.seriesNumber = tag(0x0020, 0x0011, nullptr, "");
    return true;
}

}  // namespace studydb
