#include "Accessibility.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QVariant>

namespace user {
namespace {

constexpr const char* kRoleProperty = "layer_accessible_role";

QAccessibleInterface* LayerAccessible(const QString& /*className*/, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    const QVariant role = widget->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
}

} // namespace

bool IsTextStatic(DWORD style)
{
    // SS_LEFT, SS_CENTER, SS_RIGHT, SS_SIMPLE, SS_LEFTNOWORDWRAP.
    switch (style & 0x1F) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0xB:
    case 0xC:
        return true;
    default:
        return false;
    }
}

void SetAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    // Qt asks the factories installed last first, so this one wins over Qt's own.
    static const bool installed = [] {
        QAccessible::installFactory(&LayerAccessible);
        return true;
    }();
    (void)installed;
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

void SetStaticText(QLabel* label, const QString& text)
{
    if (label->text() == text)
        return;
    // The label tells of its own new name; the control it names does not.
    label->setText(text);
    if (QWidget* named = label->buddy()) {
        QAccessibleEvent event(named, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace user
