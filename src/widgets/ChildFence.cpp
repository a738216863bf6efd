/*
 * Walks the whole tree below an owner, at every depth, and detaches each object from that owner.
 */
#include "ChildFence.h"

#include <QObject>

namespace orva {

void fenceOffChildren(QObject* owner)
{
    const QList<QObject*> descendants = owner->findChildren<QObject*>();
    for (QObject* child : descendants) {
        child->removeEventFilter(owner);
        QObject::disconnect(child, nullptr, owner, nullptr);
    }
}

} // namespace orva
