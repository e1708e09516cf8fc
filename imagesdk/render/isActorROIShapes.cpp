/*
 * Draws region-of-interest shapes on a window: line, label with leader, point marker, angle,
 * circle and polygon. isActorROIShape binds an ROIData of its own type, draws it in world space on
 * a draw node when updateDisplay finds the redraw flag set, and places the label and the number
 * nodes in screen space. For point, circle and polygon it posts a clone of the data on
 * NOTIFY_ROI_DATA_CHANGED and takes the label text from the answering post. Angle and polygon
 * start incomplete and grow by handle selection through nextPoint, addVertex and closePolygon.
 */
#include "imagesdk/render/isActorROIShapes.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/render/isCamera.h"
#include "imagesdk/render/isDrawNode.h"
#include "imagesdk/render/isNodeText.h"
#include "imagesdk/render/isRenderWindow.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/TextRoutines.h"

namespace isImageSDK {

namespace {

// Points closer than this (world units) are one point.
constexpr float kMinimumStep = 0.05f;

// Initialises and autoreleases a new shape; null when it cannot be had.
template <typename Shape> Shape* initialised(Shape* shape) {
    // new (std::nothrow) may give null; a failed init deletes the object and deleting null does
    // nothing, so every path returns either an autoreleased shape or null.
    if (shape && shape->init()) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

// Index of the leftmost screen point, the earlier one on a tie.
std::size_t leftmost(const std::vector<cocos2d::Vec3>& points) {
    // points must not be empty: an empty vector still returns 0, which is out of range for the
    // caller.
    std::size_t best = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i].x < points[best].x) {
            best = i;
        }
    }
    return best;
}

// Smallest x and largest y of the screen points.
cocos2d::Vec2 labelCorner(const std::vector<cocos2d::Vec3>& points) {
    // Needs at least one point. For example, (10, 5) and (4, 20) give (4, 20), one corner of the
    // points' bounding box.
    cocos2d::Vec2 corner(points[0].x, points[0].y);
    for (const cocos2d::Vec3& p : points) {
        corner.x = std::min(corner.x, p.x);
        corner.y = std::max(corner.y, p.y);
    }
    return corner;
}

}  // namespace

bool isActorROIShape::init() {
    if (!isActorROIBase::init()) {
        return false;
    }
    drawNode = isDrawNode::create();
    if (!drawNode) {
        return false;
    }
    addActorNode(drawNode);
    // Shapes are complete by default; angle and polygon reset this in their own init.
    complete = true;
    return true;
}

void isActorROIShape::cleanup() {
    isActorROIBase::cleanup();
    drawNode = nullptr;
}

void isActorROIShape::attachToWindow(isRenderWindowBase* window) {
    isActorROIBase::attachToWindow(window);
    // Only these three types take statistics replies; lines, labels and angles make their own
    // label text.
    if (getWindow() &&
        (roiType == ROIData::POINT || roiType == ROIData::CIRCLE || roiType == ROIData::POLYGON)) {
        NSUI::NSNotificationCenter::getInstance()->addObserver(
            this, getWindow(),
            [this](cocos2d::Ref* sender, unsigned key, NSUI::NSNotificationData* data) {
                onNotification(sender, key, data);
            },
            NOTIFY_ROI_DATA_CHANGED);
    }
}

void isActorROIShape::setROIData(ROIData* data) {
    // A null, mistyped or already bound object is ignored, so onROIBound runs once per new
    // binding.
    if (!data || data->getType() != roiType || data == roi) {
        return;
    }
    isActorROIBase::setROIData(data);
    onROIBound();
}

void isActorROIShape::setPoint(const cocos2d::Vec3& position) {
    // With no handle selected nothing moves, yet a redraw is still flagged.
    if (roi && selectedHandle >= 0) {
        roi->setPoint(selectedHandle, position);
    }
    redraw = true;
}

cocos2d::Vec3 isActorROIShape::point(int i) const {
    return roi ? roi->getPoint(i) : cocos2d::Vec3::ZERO;
}

int isActorROIShape::pointCount() const {
    return roi ? roi->getPointCount() : 0;
}

void isActorROIShape::drawHandles() {
    const int n = pointCount();
    // Handles are drawn only while a valid handle is selected: the selected one red, the rest
    // yellow, each sized twice handleRadius.
    if (selectedHandle < 0 || selectedHandle >= n) {
        return;
    }
    for (int i = 0; i < n; ++i) {
        drawNode->drawPoint(point(i), handleRadius * 2.0f,
                            i == selectedHandle ? cocos2d::Color4F::RED : cocos2d::Color4F::YELLOW);
    }
}

void isActorROIShape::updateDisplay() {
    // A pass is needed for either flag, but only a full redraw clears and draws; a label-only pass
    // just clears both flags.
    if (!getWindow() || !(redraw || labelOnly)) {
        return;
    }
    if (redraw && roi) {
        drawNode->clear();
        redrawShape();
        // Statistics are asked for only on a full redraw.
        if (wantsStatistics() && !labelOnly) {
            requestStatistics();
        }
    }
    redraw = false;
    labelOnly = false;
}

void isActorROIShape::requestStatistics() {
    // A clone is sent, so the receiver gets its own copy of the points.
    ROIData* copy = roi->clone();
    if (!copy) {
        return;
    }
    auto* request = NSUI::NSNotificationData::create();
    request->setObject(copy);
    // The set key and the shape's number are what onNotification matches in the answer.
    request->intValue2 = roi->getROISetKey();
    request->intValue = number;
    auto* centre = NSUI::NSNotificationCenter::getInstance();
    // An earlier request still queued is cancelled, so only the latest shape is measured.
    centre->cancelPending(this, NOTIFY_ROI_DATA_CHANGED, getWindow());
    centre->postNotification(this, NOTIFY_ROI_DATA_CHANGED, request, getWindow(), false);
}

void isActorROIShape::onNotification(cocos2d::Ref* sender, unsigned key,
                                     NSUI::NSNotificationData* data) {
    if (key != unsigned(NOTIFY_ROI_DATA_CHANGED)) {
        isActorROIBase::onNotification(sender, key, data);
        return;
    }
    if (!data || !roi || data->intValue2 != roi->getROISetKey() || data->intValue != number ||
        data->object) {
        return;
    }
    // The answer's text goes both to the displayed label and into the data, so it stays after a
    // rebind.
    setLabelText(data->stringValue);
    roi->setLabelText(data->stringValue);
}

isActorROILine* isActorROILine::create() {
    return initialised(new (std::nothrow) isActorROILine());
}

bool isActorROILine::isValid() {
    return roi && roi->isValid();
}

void isActorROILine::redrawShape() {
    const cocos2d::Vec3 p0 = point(0);
    const cocos2d::Vec3 p1 = point(1);
    drawNode->drawLine(p0, p1, roi->colour);
    drawHandles();
    // Screen points place the label at the left/top corner and the number at the leftmost end.
    const std::vector<cocos2d::Vec3> screen = {toScreen(p0), toScreen(p1)};
    // A slice without pixel spacing is drawn at one world unit per pixel: its length is pixels.
    const auto* window = dynamic_cast<const isRenderWindow*>(getWindow());
    const char* format = window != nullptr && !window->isShownSliceMeasured() ? "%.1fpx" : "%.1fmm";
    // The length is the world-space distance between the two points, with one decimal.
    setLabelText(NSUI::formatString(format, double(p0.distance(p1))));
    const cocos2d::Vec2 corner = labelCorner(screen);
    setLabelPosition(corner.x, corner.y);
    const cocos2d::Vec3& left = screen[leftmost(screen)];
    setNumberPosition(left.x, left.y);
}

isActorROILabel* isActorROILabel::create() {
    return initialised(new (std::nothrow) isActorROILabel());
}

bool isActorROILabel::init() {
    if (!isActorROIShape::init()) {
        return false;
    }
    // A placeholder until data is bound; the label text is editable.
    setLabelText("text");
    if (labelNode) {
        labelNode->setEditable(true);
    }
    return true;
}

void isActorROILabel::onROIBound() {
    const std::string& text = roi->getLabelText();
    // Bound data with empty text keeps the placeholder.
    setLabelText(text.empty() ? "text" : text);
}

void isActorROILabel::redrawShape() {
    isCamera* c = camera();
    // Point 1 is the leader's end at the text; point 0 is the other end.
    if (isLabelMoved() && c) {
        // The leader's end follows the dragged text, at the depth of its old end.
        const cocos2d::Vec3 end = toScreen(point(1));
        const cocos2d::Vec2 at = labelNode->getPosition();
        cocos2d::Vec3 world;
        // Keeping the old screen depth maps the 2D label position back to a world point on the
        // same view plane.
        c->screenToWorld(cocos2d::Vec3(at.x, at.y, end.z), world);
        roi->setPoint(1, world);
    }
    drawNode->drawLine(point(0), point(1), roi->colour);
    drawHandles();
    if (!isLabelMoved()) {
        const cocos2d::Vec3 s0 = toScreen(point(0));
        const cocos2d::Vec3 s1 = toScreen(point(1));
        float y = s1.y;
        // When the leader's end has a y 30 or more below the start, the text moves 20 lower. For
        // example s0.y 200 and s1.y 150 place it at 130; s1.y 180 (only 20 apart) leaves it at
        // 180.
        if (std::fabs(s1.y - s0.y) >= 30.0f && s1.y <= s0.y) {
            y -= 20.0f;
        }
        setLabelPosition(s1.x, y);
    }
}

isActorROIPoint* isActorROIPoint::create() {
    return initialised(new (std::nothrow) isActorROIPoint());
}

void isActorROIPoint::redrawShape() {
    const cocos2d::Vec3 p = point(0);
    // Without a camera the arms follow the world x and y axes.
    cocos2d::Vec3 right(1.0f, 0.0f, 0.0f);
    cocos2d::Vec3 down(0.0f, 1.0f, 0.0f);
    if (isCamera* c = camera()) {
        right = c->getRight();
        down = -c->getUp();
    }
    // Arms span 5 to 15 screen pixels from the point, leaving a gap at its centre.
    const float pixel = getPixelWorldSize();
    const float inner = pixel * 5.0f;
    const float outer = pixel * 15.0f;
    // Any selected handle draws the whole marker red.
    const cocos2d::Color4F colour = selectedHandle >= 0 ? cocos2d::Color4F::RED : roi->colour;
    for (const cocos2d::Vec3& arm : {right, -right, down, -down}) {
        drawNode->drawLine(p + arm * inner, p + arm * outer, colour);
    }
    const cocos2d::Vec3 s = toScreen(p);
    setLabelText(roi->getLabelText());
    // The label sits 15 pixels left of and above the point; the number 15 pixels left at the same
    // height.
    setLabelPosition(s.x - 15.0f, s.y + 15.0f);
    setNumberPosition(s.x - 15.0f, s.y);
}

isActorROIAngle* isActorROIAngle::create() {
    return initialised(new (std::nothrow) isActorROIAngle());
}

bool isActorROIAngle::init() {
    if (!isActorROIShape::init()) {
        return false;
    }
    // An angle grows one point at a time; onROIBound sets this from the bound data.
    complete = false;
    return true;
}

bool isActorROIAngle::isValid() {
    return roi && roi->isValid();
}

void isActorROIAngle::onROIBound() {
    complete = roi->isValid();
}

float isActorROIAngle::angleBetween(const cocos2d::Vec3& vertex, const cocos2d::Vec3& a,
                                    const cocos2d::Vec3& b) {
    const cocos2d::Vec3 u = a - vertex;
    const cocos2d::Vec3 v = b - vertex;
    cocos2d::Vec3 normal;
    cocos2d::Vec3::cross(u, v, &normal);
    // atan2 of the sine and cosine parts stays defined for parallel and opposite arms.
    const double radians = std::atan2(double(normal.length()), double(u.dot(v)));
    return float(radians * 180.0 / 3.1415926);
}

void isActorROIAngle::nextPoint() {
    if (complete || !roi) {
        return;
    }
    // The second handle is taken only once the first arm has moved off the vertex, so a tap
    // without a drag places nothing.
    if (selectedHandle == 1 && point(1).distance(point(0)) > kMinimumStep) {
        selectHandle(2);
        return;
    }
    // Placing the third point ends the angle; any other state leaves it as it is.
    if (selectedHandle == 2) {
        complete = true;
    }
}

void isActorROIAngle::redrawShape() {
    const cocos2d::Vec3 p0 = point(0);
    const cocos2d::Vec3 p1 = point(1);
    const cocos2d::Vec3 p2 = point(2);
    // Both arms start at point 0, the vertex.
    drawNode->drawLine(p0, p1, roi->colour);
    drawNode->drawLine(p0, p2, roi->colour);
    drawHandles();
    // An invalid angle keeps its lines and handles but gets no label.
    if (!isValid()) {
        return;
    }
    const std::vector<cocos2d::Vec3> screen = {toScreen(p0), toScreen(p1), toScreen(p2)};
    setLabelText(NSUI::formatString("%.1fdeg", double(angleBetween(p0, p1, p2))));
    const cocos2d::Vec2 corner = labelCorner(screen);
    setLabelPosition(corner.x, corner.y);
    const cocos2d::Vec3& left = screen[leftmost(screen)];
    setNumberPosition(left.x, left.y);
}

isActorROICircle* isActorROICircle::create() {
    return initialised(new (std::nothrow) isActorROICircle());
}

bool isActorROICircle::init() {
    if (!isActorROIShape::init()) {
        return false;
    }
    // Circles and polygons keep a fixed label scale, unlike the other shapes.
    fixedLabelScale = true;
    return true;
}

bool isActorROICircle::isValid() {
    return roi && roi->isValid();
}

void isActorROICircle::redrawShape() {
    const cocos2d::Vec3 centre = point(0);
    // Point 1 is on the rim, so the radius is its world distance from the centre.
    const float radius = centre.distance(point(1));
    cocos2d::Vec3 right(1.0f, 0.0f, 0.0f);
    cocos2d::Vec3 down(0.0f, 1.0f, 0.0f);
    if (isCamera* c = camera()) {
        right = c->getRight();
        down = -c->getUp();
    }
    cocos2d::Color4F ring = roi->colour;
    // The selected part is red and the other yellow; with no selection no centre dot is drawn and
    // the ring keeps the data's colour.
    if (selectedHandle == 0) {
        drawNode->drawPoint(centre, handleRadius * 2.0f, cocos2d::Color4F::RED);
        ring = cocos2d::Color4F::YELLOW;
    } else if (selectedHandle == 1) {
        drawNode->drawPoint(centre, handleRadius * 2.0f, cocos2d::Color4F::YELLOW);
        ring = cocos2d::Color4F::RED;
    }
    drawNode->drawEllipse(centre, right, down, radius, 0.0f, 50, false, 1.0f, 1.0f, ring);
    if (!isValid()) {
        return;
    }
    const cocos2d::Vec3 s0 = toScreen(centre);
    const cocos2d::Vec3 s1 = toScreen(point(1));
    // The radius in screen pixels puts the label at the bounding box corner (left, centre y + r)
    // and the number at the left edge at centre height.
    const float r = cocos2d::Vec2(s0.x, s0.y).distance(cocos2d::Vec2(s1.x, s1.y));
    setLabelText(roi->getLabelText());
    setLabelPosition(s0.x - r, s0.y + r);
    setNumberPosition(s0.x - r, s0.y);
}

isActorROIPolygon* isActorROIPolygon::create() {
    return initialised(new (std::nothrow) isActorROIPolygon());
}

bool isActorROIPolygon::init() {
    if (!isActorROIShape::init()) {
        return false;
    }
    fixedLabelScale = true;
    // A second, dashed node draws the closing edge while the polygon is still open.
    dashedNode = isDrawNode::create();
    if (!dashedNode) {
        return false;
    }
    dashedNode->dashed = true;
    addActorNode(dashedNode);
    complete = false;
    return true;
}

void isActorROIPolygon::cleanup() {
    isActorROIShape::cleanup();
    dashedNode = nullptr;
}

bool isActorROIPolygon::isValid() {
    return roi && roi->isValid();
}

void isActorROIPolygon::onROIBound() {
    complete = roi->isValid();
}

void isActorROIPolygon::addVertex() {
    auto* polygon = dynamic_cast<ROIPolygon*>(roi);
    // Needs a polygon with at least two vertices that is still open.
    if (complete || !polygon || polygon->vertices.size() < 2) {
        return;
    }
    const std::size_t n = polygon->vertices.size();
    if (polygon->vertices[n - 1].distance(polygon->vertices[n - 2]) > kMinimumStep) {
        // The last vertex is duplicated as the new moving point and selected at index n, but only
        // once the last one has moved off the one before.
        polygon->vertices.push_back(polygon->vertices[n - 1]);
        selectHandle(int(n));
    }
}

void isActorROIPolygon::closePolygon() {
    auto* polygon = dynamic_cast<ROIPolygon*>(roi);
    // Closing needs at least five vertices, counting the trailing duplicates that are removed
    // below.
    if (complete || !polygon || polygon->vertices.size() < 5) {
        return;
    }
    // The taps before the double tap leave only the point that the next drag would move, on
    // top of the vertex they placed: that vertex, wherever it was tapped, stays.
    std::vector<cocos2d::Vec3>& vertices = polygon->vertices;
    // Never goes below three vertices. For example A, B, C, D, D' with D' within the step of D
    // becomes A, B, C, D and selects index 3.
    while (vertices.size() > 3 &&
           vertices[vertices.size() - 1].distance(vertices[vertices.size() - 2]) <= kMinimumStep) {
        vertices.pop_back();
    }
    selectHandle(int(vertices.size()) - 1);
}

void isActorROIPolygon::redrawShape() {
    // updateDisplay clears only drawNode, so the dashed node is cleared here; the dashed flag is
    // set again each time.
    dashedNode->clear();
    dashedNode->dashed = true;
    const int n = pointCount();
    for (int i = 0; i + 1 < n; ++i) {
        drawNode->drawLine(point(i), point(i + 1), roi->colour);
    }
    if (n >= 2) {
        // The closing edge is solid once complete and dashed while the polygon is open.
        isDrawNode* closing = complete ? drawNode : dashedNode;
        closing->drawLine(point(n - 1), point(0), roi->colour);
    }
    drawHandles();
    // Open polygons get no label, and an empty one would have no screen points for labelCorner and
    // leftmost.
    if (!complete || n == 0) {
        return;
    }
    std::vector<cocos2d::Vec3> screen;
    screen.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        screen.push_back(toScreen(point(i)));
    }
    setLabelText(roi->getLabelText());
    const cocos2d::Vec2 corner = labelCorner(screen);
    setLabelPosition(corner.x, corner.y);
    const cocos2d::Vec3& left = screen[leftmost(screen)];
    setNumberPosition(left.x, left.y);
}

}  // namespace isImageSDK
