#pragma once

class QObject;

namespace orva {

/// Cuts every connection and event filter from `owner`'s descendants to `owner` itself.
void fenceOffChildren(QObject* owner);

/// A window whose handlers hear its own children. ~QWidget deletes the children only after
/// the window's own destructor has run, and their last signals and events (focus leaving an
/// editor, a combo box committing its text, a header resizing, the window hiding) would
/// otherwise reach handlers of an object that is no longer the window. This base cuts them
/// once the window's destructor is done, before the Qt base class takes the children down.
template <class Base> class ChildFence : public Base {
public:
    using Base::Base;
    ~ChildFence() override { fenceOffChildren(this); }
    ChildFence(const ChildFence&) = delete;
    ChildFence& operator=(const ChildFence&) = delete;
};

} // namespace orva
