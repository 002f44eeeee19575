#pragma once
// Moving the selected entries of the registered list, as plain functions over
// its lines and their selection marks (marks[i] belongs to lines[i]).

#include <vector>

#include "engine/Text.h"

namespace namoru {

// Every marked line with an unmarked line right above it changes places with
// that line, taking its mark along; a marked run at the top stays. Going down
// the list, so a marked line moves one place at most. True when a line moved.
bool MoveMarkedUp(std::vector<Text>& lines, std::vector<bool>& marks);

// The same downwards: a marked line with an unmarked line right below it
// changes places with it, going up the list; a marked run at the bottom stays.
bool MoveMarkedDown(std::vector<Text>& lines, std::vector<bool>& marks);

}  // namespace namoru
