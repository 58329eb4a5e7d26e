/*
 * Puts two polishers behind one interface and turns an exception from the first into a log line
 * and a call to the second.
 */
#include "polish/Polishers/FallbackPolisher.h"

#include <exception>

#include "LorvanCore/Services/Log.h"

namespace LorvanPolish {

// Both pointers must be set, as they are used here. The name is read through the members because
// the parameters are already moved from, so the polishers must stay declared before `name_`.
FallbackPolisher::FallbackPolisher(std::shared_ptr<const Polisher> primary, std::shared_ptr<const Polisher> secondary,
                                   ErrorLog log)
    : primary_(std::move(primary)),
      secondary_(std::move(secondary)),
      log_(log ? std::move(log) : ErrorLog([](const std::string& line) { LorvanCore::Log::app().error(line); })),
      name_(primary_->name() + " \u2192 " + secondary_->name()),
      expectedLatencyMs_(primary_->expectedLatencyMs()) {}

std::string FallbackPolisher::polish(const std::string& text, const PolishContext& context,
                                     std::stop_token stop) const {
    try {
        return primary_->polish(text, context, stop);
    } catch (const std::exception& error) {
        log_(primary_->name() + " failed (" + error.what() + "); trying " + secondary_->name());
    }
    return secondary_->polish(text, context, stop);
}

}  // namespace LorvanPolish
