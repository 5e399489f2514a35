/*
 * Copies appState into the main dialog's picture details and option controls, one way only, so
 * whoever changes the state must call it again.
 */
#include "app/info_panel.h"

#include <cstdio>
#include <string>

#include "app/app_state.h"
#include "resources/resource.h"

int UpdateInfoPanel(HWND dialog) {
  if (!dialog) return 0;
  auto dimensions = [](int w, int h) {
    // Two ints of at most 11 characters, the three between them and the ending null make 26.
    char text[32];
    std::snprintf(text, sizeof text, "%d x %d", w, h);
    return std::string(text);
  };
  if (appState->loaded == 1) {
    dialog->SetItemText(IDC_DIMENSIONS, dimensions(appState->source.width, appState->source.height));
    dialog->SetItemText(IDC_FILENAME, appState->fileName);
    // Joined without a separator, so openDirectory must already end in one.
    dialog->SetItemText(IDC_FILEPATH, appState->openDirectory + appState->fileName);
  } else {
    dialog->SetItemText(IDC_DIMENSIONS, dimensions(0, 0));
    dialog->SetItemText(IDC_FILEPATH, "None");
    dialog->SetItemText(IDC_FILENAME, "None");
  }
  dialog->CheckRadioButton(IDC_CONVERT_NONE, IDC_POLAR_TO_RECT, appState->conversionChoice);
  dialog->CheckRadioButton(IDC_FILTER_NONE, IDC_FILTER_BILINEAR, appState->filterChoice);
  dialog->SetButtonCheck(IDC_ZOOM, appState->zoom);
  dialog->SetButtonCheck(IDC_HIGH_QUALITY, appState->highQuality);
  return 1;
}
