#pragma once

#include <string>
#include <vector>

#include "toolkit/core/NSDBUtil.h"

namespace hometest {

// A patient-list answer row as the database gives it.
std::vector<std::string> answerRow(const std::string& id, const std::string& name, int studies = 1,
                                   int series = 1, int images = 1);
// The database's patient-list answer holding the rows in order.
NSUI::NSDBDataModel answerModel(const std::vector<std::vector<std::string>>& rows);

}  // namespace hometest
