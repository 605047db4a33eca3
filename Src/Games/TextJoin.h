#pragma once

#include <set>
#include <sstream>
#include <string>
#include <vector>

// The stream holds the separator on entry and the joined texts on return.
std::ostringstream& JoinToStream(std::ostringstream& stream, const std::set<std::string>& texts);
std::ostringstream& JoinVectorToStream(std::ostringstream& stream, const std::vector<std::string>& texts);
// "a", "a or b", "a, b or c": a list of choices as a message says it.
std::string JoinAsChoices(const std::vector<std::string>& texts);
