// Whether the batch database files hold stored card data, read before the database thread runs: the start-up
// asks it before it lets the parameter store make a new crypto seed, since the card data of every BATCH row
// and of every open journal row (an approval still to be settled or reversed) is encrypted under the seed in
// use when it was written. Any thread; each file is opened read-only and nothing is changed.
#pragma once

#include <string>

#include "processor/db/Layer.h"

// TRUE when a batch database file ("*.db") in `folder` holds a BATCH row (open or closed) or an open row of
// the authorisation journal (STORE_AND_FORWARD), or cannot be read (what it holds is unknown), and when the
// folder is there but cannot be listed; `which` then names the file and says which. No folder (nothing or a
// file in its place) holds none, nor does a file that reads as a database without either table (an empty
// file).
bool BatchFilesHoldCardData(const std::string& folder, std::string& which);
