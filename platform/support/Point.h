/*
 * A pair of floats with component-wise arithmetic, usable in constant expressions. A default point
 * equals B_ORIGIN.
 */
#ifndef _POINT_H
#define _POINT_H

// A point in the platform's float coordinates.
class BPoint {
public:
	float x = 0;
	float y = 0;

	constexpr BPoint() = default;
	constexpr BPoint(float x, float y) : x(x), y(y) {}

	constexpr void Set(float newX, float newY) { x = newX; y = newY; }

	constexpr BPoint operator+(const BPoint& other) const { return BPoint(x + other.x, y + other.y); }
	constexpr BPoint operator-(const BPoint& other) const { return BPoint(x - other.x, y - other.y); }
	constexpr BPoint& operator+=(const BPoint& other) { x += other.x; y += other.y; return *this; }
	constexpr BPoint& operator-=(const BPoint& other) { x -= other.x; y -= other.y; return *this; }
	// Compares the floats exactly, without tolerance, so results of different calculations may
	// differ though they look the same.
	constexpr bool operator==(const BPoint& other) const = default;
};

inline constexpr BPoint B_ORIGIN(0, 0);

#endif
