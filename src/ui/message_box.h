#pragma once

namespace ui {

// Icons of a modal message box.
enum class MessageIcon { None, Information, Error, Warning, Question };

// Button sets of a modal message box, and the button that closed it.
enum class MessageButtons { Ok, YesNo };
enum class MessageResult { Ok, Yes, No, Cancel };

}  // namespace ui
