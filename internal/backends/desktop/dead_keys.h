// The dead keys typed before a key that forms no character with them. X's compose tables
// drop such a sequence whole (a dead acute then x gives nothing), where the rest of the
// desktop types the accents and then the key; the window library tells only the key that
// came out without text, so the raw presses before the input method are kept here.
#pragma once

#include <optional>
#include <string>

namespace i_tarno_backend_desktop {

class DeadKeySequence {
 public:
  // A key press before the input method took it, by its keysym: a dead key adds its accent,
  // a modifier changes nothing, any other key after dead keys ends the sequence.
  void raw_press(unsigned long keysym);
  // The input method gave text or a composition, or a key of no character was pressed:
  // what was pending formed something or was given up.
  void clear();
  // For the press of the key that ended a sequence without text: the accents and then the
  // key's own character. None when no dead key came before it. Clears.
  std::optional<std::string> take_dropped_text();
  // The character of the key that ended the sequence (empty for a key of none); none while
  // no key ended one.
  const std::optional<std::string>& ending_key() const { return ending_key_; }

 private:
  // A dead key came since the last text.
  bool pending_ = false;
  std::string accents_;
  std::optional<std::string> ending_key_;
};

// The character a dead key types alone (its spacing form, as after the dead key itself);
// none for a keysym that is no dead key or a dead key that has none.
std::optional<char32_t> dead_key_accent(unsigned long keysym);

}  // namespace i_tarno_backend_desktop
