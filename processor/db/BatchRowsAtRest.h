// Whether the batch database files hold BATCH rows, read before the database thread runs: the start-up asks
// it before it lets the parameter store make a new crypto seed, since every row's card data is encrypted
// under the seed in use when it was written. Any thread; each file is opened read-only and nothing is
// changed.
#pragma once

#include <string>

#include "processor/db/Layer.h"

// TRUE when a batch database file ("*.db") in `folder` holds at least one BATCH row, open or closed; `which`
// then names it. A folder that does not exist, or a file that is not a batch database, holds none.
bool BatchFilesHoldRows(const std::string& folder, std::string& which);
