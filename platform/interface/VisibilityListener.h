#ifndef _VISIBILITY_LISTENER_H
#define _VISIBILITY_LISTENER_H

namespace BPrivate {

// Told when a window comes into sight or goes out of it (hidden, minimised, wholly covered),
// so that work nobody would see can wait.
class VisibilityListener {
public:
	virtual ~VisibilityListener() = default;
	virtual void VisibilityChanged(bool seen) = 0;
};

} // namespace BPrivate

#endif
