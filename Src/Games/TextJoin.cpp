/*
 * Joins lists of texts for messages; the stream variants take their separator from what the stream
 * already holds.
 */
#include "Games/TextJoin.h"

namespace
{
  template <typename Container>
  std::ostringstream& Join(std::ostringstream& stream, const Container& texts)
  {
    const std::string separator = stream.str();
    std::string joined;
    bool first = true;
    for (const std::string& text : texts)
    {
      if (!first)
        joined += separator;
      joined += text;
      first = false;
    }
    stream.str(joined);
    // Moving the put position to the end makes later writes append after the joined text; for
    // example, separator ", " with "a" and "b" leaves "a, b".
    stream.seekp(0, std::ios_base::end);
    return stream;
  }
}

std::ostringstream& JoinToStream(std::ostringstream& stream, const std::set<std::string>& texts)
{
  return Join(stream, texts);
}

std::ostringstream& JoinVectorToStream(std::ostringstream& stream, const std::vector<std::string>& texts)
{
  return Join(stream, texts);
}

std::string JoinAsChoices(const std::vector<std::string>& texts)
{
  std::string joined;
  for (size_t i = 0; i < texts.size(); i++)
    joined += (i == 0 ? "" : i + 1 == texts.size() ? " or " : ", ") + texts[i];
  return joined;
}
