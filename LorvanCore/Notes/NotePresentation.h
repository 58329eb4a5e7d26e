#pragma once
#include <chrono>
#include <string>
#include <string_view>

#include "platform/foundation/Calendar.h"

namespace LorvanCore {

// Two presentation rules of the lists: a plain preview of a meeting's notes, and the label of the
// day a meeting or dictation belongs to.
struct NotePresentation {
    NotePresentation() = delete;

    using Date = std::chrono::system_clock::time_point;

    // The fewest characters a prose line needs to be shown in a preview.
    static constexpr std::size_t meaningfulLength = 45;

    // The first two prose lines, else the first three bullet lines behind "• ", else "".
    static std::string preview(std::string_view notes);
    // "Today", "Yesterday", the weekday within the week, else the short date. The day count uses
    // `calendar`; the texts the user's locale and zone.
    static std::string dayLabel(Date date, Date now, const platform::Calendar& calendar);
};

}  // namespace LorvanCore
