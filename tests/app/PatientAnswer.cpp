/*
 * Builds the database's patient-list answer from plain rows, so tests can hand the home list rows
 * without a database.
 */
#include "tests/app/PatientAnswer.h"

namespace hometest {

std::vector<std::string> answerRow(const std::string& id, const std::string& name, int studies,
                                   int series, int images) {
    // The counts come last, as strings; the folder keeps its study and series components, which
    // the rows' loading strips down to "P" plus the ID.
    return {id,
            "H" + id,
            name,
            "1970.01.02",
            "F",
            "2024-01-02 10:10:10",
            "2024-01-02 10:10:10.123",
            "CHEST",
            "P" + id + "/ST1/SE1",
            std::to_string(studies),
            std::to_string(series),
            std::to_string(images)};
}

NSUI::NSDBDataModel answerModel(const std::vector<std::vector<std::string>>& rows) {
    NSUI::NSDBDataModel model;
    for (const auto& row : rows) {
        for (const std::string& value : row) {
            // Each value is added in column order and commitRow closes the row, so a row's length
            // is kept as given.
            model.addValue(value);
        }
        model.commitRow();
    }
    return model;
}

}  // namespace hometest
