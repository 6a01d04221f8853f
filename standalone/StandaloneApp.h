#pragma once

#include "catalogue/Product.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrellamp
{
// A new application object of the stand-alone program: the program's entry installs this as
// the framework's application factory.
juce::JUCEApplicationBase* createStandaloneApp();

// The program's settings file: standalone.settings in the product's folder of the user's
// application data (Brackenfold, then "Riri/" and the product's display name).
juce::File standaloneSettingsFile();

// The main window's title: the maker and the display name of the product's catalogue row, or
// the program's own name when there is no row.
juce::String standaloneWindowTitle (const ProductInfo* row);
} // namespace vantrellamp
