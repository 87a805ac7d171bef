/*
 * Gives the program its look through a proxy style over Fusion that reads two dynamic properties
 * while painting, and a walk that sets those properties, palettes and a few control settings by
 * exact class name. applyApplicationLook installs the style and font; applyWindowWalk then marks a
 * window's controls, and the style honours the marks each time they paint. Rules come from a
 * static table keyed by the meta-object's class name, so a subclass finds no entry.
 */
#include "Styling.h"

#include "Controls.h"
#include "DataGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <functional>

namespace {

// Property names shared by the walk, which sets them, and the style, which reads them; a widget
// without them draws as plain Fusion.
const char kNoFocusRect[] = "varokeNoFocusRect";
const char kFrameColor[] = "varokeFrameColor";

// Fusion, with two additions the walk asks for: buttons that draw no focus
// rectangle, and edit-type controls framed in a colour of their own.
class VarokeStyle : public QProxyStyle {
public:
    VarokeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_FrameFocusRect && widget && widget->property(kNoFocusRect).toBool())
            return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // The frame is drawn after Fusion's panel so that it lies on top of it.
        if (element == PE_PanelLineEdit)
            drawFrame(option->rect, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        // For marked buttons the focus state is cleared on a copy of the option, so Fusion paints
        // no focus look while the caller's option stays untouched.
        if ((element == CE_PushButton || element == CE_PushButtonBevel) && widget
            && widget->property(kNoFocusRect).toBool()) {
            if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
                QStyleOptionButton copy(*button);
                copy.state &= ~State_HasFocus;
                QProxyStyle::drawControl(element, &copy, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        // Combo boxes and spin boxes are complex controls, so their frame is added here rather
        // than in drawPrimitive.
        if (control == CC_ComboBox || control == CC_SpinBox)
            drawFrame(option->rect, painter, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // Password fields show a "*" for every character, not Fusion's dot.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    static void drawFrame(const QRect &rect, QPainter *painter, const QWidget *widget)
    {
        if (!widget)
            return;
        // A widget with no frame colour yields an invalid QColor and is drawn unframed.
        const QColor color = widget->property(kFrameColor).value<QColor>();
        if (!color.isValid())
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(color);
        painter->setBrush(Qt::NoBrush);
        // Antialiasing is off and the rectangle is shrunk by one pixel, so the one-pixel outline
        // stays crisp and inside the given rectangle.
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

void frameEditControl(QWidget *w)
{
    w->setProperty(kFrameColor, style::kFrameBlue);
    // Disabled edit-type controls stay white, as the operator expects.
    QPalette p = w->palette();
    p.setColor(QPalette::Disabled, QPalette::Base, Qt::white);
    w->setPalette(p);
}

void styleButton(QWidget *w)
{
    style::setButtonColor(w, style::kButtonBlue);
    w->setProperty(kNoFocusRect, true);
}

using Rule = std::function<void(QWidget *)>;

const QHash<QByteArray, Rule> &rules()
{
    static const QHash<QByteArray, Rule> table = {
        {"StyledPanel", [](QWidget *w) { style::setBackground(w, style::kBackgroundBlue); }},
        {"PlainPanel", [](QWidget *w) { style::setBackground(w, style::kBackgroundBlue); }},
        {"StyledGroupBox", [](QWidget *w) { style::setBackground(w, style::kBackgroundBlue); }},
        {"DataGrid",
         [](QWidget *w) {
             // These casts hold only because an entry runs on a widget whose meta-object reports
             // exactly that class name.
             auto *grid = static_cast<DataGrid *>(w);
             grid->setFixedCellColor(style::kBackgroundBlue);
             grid->setTitleHeight(15);
         }},
        {"PageControl",
         [](QWidget *w) {
             static_cast<PageControl *>(w)->setTabShape(QTabWidget::Rounded);
             w->setProperty(kNoFocusRect, true);
         }},
        {"GlyphButton", styleButton},
        {"MenuButton", styleButton},
        {"FramedEdit",
         [](QWidget *w) {
             frameEditControl(w);
             // A read-only FramedEdit is disabled, so it shows the white disabled base set just
             // above.
             if (static_cast<QLineEdit *>(w)->isReadOnly())
                 w->setEnabled(false);
         }},
        {"BoundEdit", frameEditControl},
        {"DropDown", frameEditControl},
        {"DatePicker", frameEditControl},
    };
    return table;
}

} // namespace

namespace style {

QFont uiFont(int pixelSize, bool bold)
{
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    // Glyphs missing from the first family fall back to the next ones in this list.
    f.setFamilies(
        {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("SimSun")});
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

void applyApplicationLook(QApplication &app)
{
    app.setStyle(new VarokeStyle);
    app.setFont(uiFont(12));
    // The style is read after setStyle, so the palette starts from the proxy's standard palette
    // before two roles change.
    QPalette p = app.style()->standardPalette();
    p.setColor(QPalette::ToolTipBase, kInfoTip);
    p.setColor(QPalette::Highlight, QColor(49, 106, 197));
    app.setPalette(p);
}

void setBackground(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    widget->setPalette(p);
    // Without auto-fill a plain widget does not paint its Window role, so the colour would not
    // show.
    widget->setAutoFillBackground(true);
}

void setButtonColor(QWidget *button, const QColor &color)
{
    QPalette p = button->palette();
    p.setColor(QPalette::Button, color);
    button->setPalette(p);
}

void applyWindowWalk(QWidget *window)
{
    // findChildren searches recursively, so controls nested at any depth are styled; widgets
    // created after the walk are not.
    const QList<QWidget *> children = window->findChildren<QWidget *>();
    for (QWidget *w : children) {
        const auto rule = rules().constFind(QByteArray(w->metaObject()->className()));
        if (rule != rules().constEnd())
            (*rule)(w);
    }
}

} // namespace style
