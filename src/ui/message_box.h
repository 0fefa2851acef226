#pragma once

namespace ui {

// Icons of a modal message box.
enum class MessageIcon { None, Information, Error, Warning, Question };

// Button sets of a modal message box, and the button that closed it. YesNo has Yes as
// its default button; YesNoDefaultNo has No, for a question whose Yes loses something.
enum class MessageButtons { Ok, YesNo, YesNoDefaultNo };
enum class MessageResult { Ok, Yes, No, Cancel };

}  // namespace ui
