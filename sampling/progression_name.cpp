// The names of the progressions, one home for the kit and the bindings.
#include "quorvell/quorvell.h"

namespace quorvell {

const char* ProgressionName(Progression progression) noexcept
{
    switch (progression) {
    case Progression::Classic:
        return "classic";
    case Progression::Maximal:
        return "maximal";
    }
    return "unknown";
}

std::optional<Progression> ParseProgressionName(std::string_view name) noexcept
{
    for (const Progression progression : {Progression::Classic, Progression::Maximal}) {
        if (name == ProgressionName(progression)) {
            return progression;
        }
    }
    return std::nullopt;
}

}  // namespace quorvell
