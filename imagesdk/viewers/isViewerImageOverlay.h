#pragma once

#include <string>

namespace isImageSDK {

class isViewerImage;

// The image viewer's corner texts: their layout for the window's size and the series' modality,
// the full study texts shown or not by the user default "sdk_show_dcmFullInfo", and the view
// label they show. The viewer owns it. Main thread only.
class isViewerImageOverlay {
public:
    explicit isViewerImageOverlay(isViewerImage& viewer);

    // Reads the full-info setting; the texts are built by the first update.
    void init();
    // Lays the texts out again for the viewer's data; without data nothing happens.
    void update(bool showButtons);
    // Writes the setting, clears the texts and asks for a rebuild at the next frame; nothing
    // when the setting already holds.
    void switchFullInfo(bool show);
    // At the viewer's frame: rebuilds the texts when a switch asked for it.
    void rebuildIfAsked();
    // The view type's label ("Axial", "Slice", ...): the viewer's own label text shows it at
    // once, and it is posted to the texts bound to it.
    void postViewLabel(const char* label);

    bool isFullInfoShown() const { return showFullInfo; }

private:
    isViewerImage& viewer;
    bool showFullInfo = false;
    bool rebuildAsked = false;
    // The label given last.
    std::string viewLabel;
};

}  // namespace isImageSDK
