/*
 * Tests the curved shapes UI_Arc, UI_Chord and UI_PieWedge, which are built on an ellipse's
 * bounding rectangle, along with the angle-range helper and the strokes of UI_ShadowRectangle.
 * Angles are in 64ths of a degree, measured counterclockwise from the right with y growing
 * downward, and a sweep is a start plus a signed subtended angle. Moves go through
 * UI_GraphicObject's pre-change dependents, which can refuse them and leave the shape where it
 * was. Stroke lists are turned into text so that a whole drawing compares as one string.
 */
#include "twcl/ui/shapes.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

#include "twcl/base/binding.h"

namespace {

// One degree in the angle units of the shape classes, so 90 * kDeg is a quarter turn.
constexpr long kDeg = 64;

TEST(Shapes, AngleRanges) {
  struct Case {
    double degrees;
    long start, subtended;
    bool want;
  } cases[] = {
      {10, 0, 90 * kDeg, true},
      {100, 0, 90 * kDeg, false},
      {0, 0, 90 * kDeg, true},
      {90, 0, 90 * kDeg, true},
      {10, 300 * kDeg, 120 * kDeg, true},  // crosses 0 degrees
      {350, 300 * kDeg, 120 * kDeg, true},
      {200, 300 * kDeg, 120 * kDeg, false},
      {80, 90 * kDeg, -90 * kDeg, true},  // clockwise
      {100, 90 * kDeg, -90 * kDeg, false},
      {10, -30 * kDeg, 60 * kDeg, true},
      {123, 0, 360 * kDeg, true},
      {123, 45 * kDeg, 0, false},
  };
  // Both ends of a sweep count as inside, and a negative sweep runs clockwise. A sweep can cross 0
  // degrees (300 + 120 covers 350 and 10), a full 360 holds every angle, and a zero sweep holds
  // none.
  for (const auto& c : cases)
    EXPECT_EQ(UI_AngleWithin(c.degrees, c.start, c.subtended), c.want)
        << c.degrees << " in " << c.start << "+" << c.subtended;
}

TEST(Shapes, ThreePointArcs) {
  const UI_Point c(100, 100);
  struct Case {
    const char* what;
    UI_Point p1, p2;
    long start, subtended;
    UI_Rectangle rect;
  } cases[] = {
      {"quarter", {110, 100}, {100, 90}, 0, 90 * kDeg, {90, 90, 20, 20}},
      {"from straight above", {100, 90}, {90, 100}, 90 * kDeg, 90 * kDeg, {90, 90, 20, 20}},
      {"to straight below", {90, 100}, {100, 120}, 180 * kDeg, 90 * kDeg, {90, 90, 20, 20}},
      {"end below start: the rest of the circle",
       {100, 90},
       {110, 100},
       90 * kDeg,
       270 * kDeg,
       {90, 90, 20, 20}},
  };
  // The first point fixes the radius: every case gets the 20 by 20 rectangle around (100, 100)
  // from a first point 10 away, even when the second point is 20 away. Angles run counterclockwise
  // from the first point to the second, so going from 90 degrees to 0 degrees sweeps 270.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    UI_Arc a(k.p1, k.p2, c);
    EXPECT_EQ(a.StartAngle(), k.start);
    EXPECT_EQ(a.SubtendedAngle(), k.subtended);
    EXPECT_EQ(a.Rect(), k.rect);
    UI_Chord ch(k.p1, k.p2, c);
    EXPECT_EQ(ch.StartAngle(), k.start);
    EXPECT_EQ(ch.BoundingRectangle(), k.rect);
  }
  UI_Arc arc(UI_Rectangle(0, 0, 100, 50), 0, 90 * kDeg);
  // The end points lie on the bounding rectangle's edges as given, around the centre (50, 25): x
  // 100, which is Left + Width, at 0 degrees, and y 0 at 90 degrees.
  auto [a, b] = arc.EndPoints();
  EXPECT_EQ(a, UI_Point(100, 25));
  EXPECT_EQ(b, UI_Point(50, 0));
  // A chord made over a rectangle keeps that rectangle.
  UI_Rectangle r(10, 20, 41, 30);
  EXPECT_EQ(UI_Chord(r, 0, 90 * kDeg).Arc().Rect(), r);
}

TEST(Shapes, HitTests) {
  const UI_Rectangle box(0, 0, 100, 100);  // centre (50, 50), radius 50
  struct Case {
    const char* what;
    long start, subtended;
    UI_Point p;
    HitPosition arc, wedge, chord;
  } cases[] = {
      {"start of a quarter", 0, 90 * kDeg, {100, 50}, HitBoundary, HitBoundary, HitBoundary},
      {"end of a quarter", 0, 90 * kDeg, {50, 0}, HitBoundary, HitBoundary, HitBoundary},
      {"outline outside the quarter", 0, 90 * kDeg, {0, 50}, HitOutside, HitOutside, HitOutside},
      {"centre of a quarter", 0, 90 * kDeg, {50, 50}, HitOutside, HitBoundary, HitOutside},
      {"on a radius", 0, 90 * kDeg, {80, 50}, HitOutside, HitBoundary, HitOutside},
      {"beyond a radius", 0, 90 * kDeg, {120, 50}, HitOutside, HitOutside, HitOutside},
      {"between chord edge and arc", 0, 90 * kDeg, {85, 20}, HitOutside, HitInside, HitInside},
      {"on the chord edge", 0, 90 * kDeg, {75, 25}, HitOutside, HitInside, HitBoundary},
      {"inside the sector, not the chord",
       0,
       90 * kDeg,
       {60, 40},
       HitOutside,
       HitInside,
       HitOutside},
      {"across 0 degrees",
       270 * kDeg,
       180 * kDeg,
       {100, 50},
       HitBoundary,
       HitBoundary,
       HitBoundary},
      {"inside across 0 degrees",
       315 * kDeg,
       90 * kDeg,
       {90, 50},
       HitOutside,
       HitInside,
       HitInside},
      {"centre of a large chord", 0, 270 * kDeg, {50, 50}, HitOutside, HitBoundary, HitInside},
      {"large chord, past the sector", 0, 270 * kDeg, {60, 60}, HitOutside, HitOutside, HitInside},
      {"large chord, cut off", 0, 270 * kDeg, {85, 85}, HitOutside, HitOutside, HitOutside},
  };
  // An arc is only its curve, so the centre and radii lie outside it, while a wedge adds both
  // radii and the centre as boundary. A chord is closed by the straight edge between the arc's
  // ends, here (100, 50) to (50, 0), where x - y = 50: (75, 25) lies on it, (85, 20) at 65 lies
  // between edge and arc, and (60, 40) at 20 is cut off. For the 270-degree chord the edge
  // satisfies x + y = 150, so (60, 60) is inside and (85, 85) is not.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(UI_Arc(box, k.start, k.subtended).HitTest(k.p), k.arc);
    EXPECT_EQ(UI_PieWedge(box, k.start, k.subtended).HitTest(k.p), k.wedge);
    EXPECT_EQ(UI_Chord(box, k.start, k.subtended).HitTest(k.p), k.chord);
  }
  // A point inside the ellipse lies on a wedge's outline exactly when its angle is a limit.
  const struct {
    const char* what;
    long start, subtended;
    UI_Point p;
    HitPosition wedge;
  } limits[] = {
      {"on the end radius", 0, 90 * kDeg, {50, 20}, HitBoundary},
      {"on a 45 degree limit", 0, 45 * kDeg, {70, 30}, HitBoundary},
      {"on a limit across 0 degrees", 315 * kDeg, 90 * kDeg, {70, 30}, HitBoundary},
      {"beside the end radius", 0, 90 * kDeg, {51, 20}, HitInside},
  };
  // (70, 30) is 20 right and 20 up from the centre, at 45 degrees, which is an end of the first
  // sweep and of 315 + 90 across 0 degrees. (51, 20) misses the 90-degree radius by one pixel.
  for (const auto& k : limits) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(UI_PieWedge(box, k.start, k.subtended).HitTest(k.p), k.wedge);
  }
}

TEST(Shapes, MovesAndBoundaries) {
  UI_PieWedge w(UI_Rectangle(0, 0, 100, 100), 0, 90 * kDeg);
  // MoveBy shifts the bounding rectangle, and Origin puts its corner at the given point; MoveTo
  // below puts the centre there instead.
  EXPECT_TRUE(w.MoveBy({10, 20}));
  EXPECT_EQ(w.BoundingRectangle(), UI_Rectangle(10, 20, 100, 100));
  EXPECT_TRUE(w.Origin(UI_Point(0, 0)));
  EXPECT_EQ(w.BoundingRectangle(), UI_Rectangle(0, 0, 100, 100));
  UI_Chord c(UI_Rectangle(0, 0, 100, 100), 0, 90 * kDeg);
  EXPECT_TRUE(c.MoveTo(UI_Point(200, 200)));
  EXPECT_EQ(c.Center(), UI_Point(200, 200));
  UI_Arc a(UI_Rectangle(0, 0, 100, 100), 0, 90 * kDeg);
  EXPECT_TRUE(a.MoveTo(UI_Point(500, 500)));
  EXPECT_EQ(a.Center(), UI_Point(500, 500));
  // ReshapeTo takes two opposite corners in either order: (30, 10) and (10, 50) give Left 10, Top
  // 10 and a 20 by 40 size.
  EXPECT_TRUE(a.ReshapeTo(UI_Point(30, 10), UI_Point(10, 50)));
  EXPECT_EQ(a.Rect(), UI_Rectangle(10, 10, 20, 40));

  // A wedge's radius that runs through a rectangle crosses its boundary; an empty arc
  // never does (no division by its zero size).
  UI_PieWedge big(UI_Rectangle(0, 0, 1000, 1000), 0, 90 * kDeg);
  // The 0-degree radius runs along y = 500 from x 500 to 1000, and the rectangle spans y 490 to
  // 509 at x 700, so the radius crosses it.
  EXPECT_TRUE(big.IntersectsBoundary(UI_Rectangle(700, 490, 20, 20)));
  EXPECT_FALSE(UI_Arc().IntersectsBoundary(UI_Rectangle(0, 0, 5, 5)));
  EXPECT_FALSE(UI_Chord().IntersectsBoundary(UI_Rectangle(10, 10, 5, 5)));
  // A chord's straight edge, (10, 5) to (5, 0), against rectangles far from its arc: it
  // meets one whose last column is x = 5, not one that ends a pixel before.
  UI_Chord quarter(UI_Rectangle(0, 0, 10, 10), 0, 90 * kDeg);
  EXPECT_TRUE(quarter.IntersectsBoundary(UI_Rectangle(-20, -20, 26, 26)));
  EXPECT_FALSE(quarter.IntersectsBoundary(UI_Rectangle(-20, -20, 25, 25)));
}

// Refuses every change it is asked about.
struct Refuser {
  // A bool member with no arguments, bound with CL_Binding0 below; its false answer is what makes
  // each move fail.
  bool No() { return false; }
};

TEST(Shapes, CentresAndRefusedMoves) {
  // An arc's centre is its bounding rectangle's, as for any shape.
  EXPECT_EQ(UI_Arc(UI_Rectangle(0, 0, 10, 10), 0, 90 * kDeg).Center(), UI_Point(4, 4));
  const UI_Rectangle r(0, 0, 100, 100);
  UI_Arc arc(r, 0, 90 * kDeg);
  UI_Chord chord(r, 0, 90 * kDeg);
  UI_PieWedge wedge(r, 0, 90 * kDeg);
  struct Case {
    const char* what;
    UI_GraphicObject* shape;
    std::function<bool()> move;
  } cases[] = {
      {"arc MoveBy", &arc, [&] { return arc.MoveBy({5, 5}); }},
      {"arc MoveTo", &arc, [&] { return arc.MoveTo(UI_Point(300, 300)); }},
      {"chord MoveBy", &chord, [&] { return chord.MoveBy({5, 5}); }},
      {"chord MoveTo", &chord, [&] { return chord.MoveTo(UI_Point(300, 300)); }},
      {"wedge MoveBy", &wedge, [&] { return wedge.MoveBy({5, 5}); }},
      {"wedge MoveTo", &wedge, [&] { return wedge.MoveTo(UI_Point(300, 300)); }},
      {"wedge Origin", &wedge, [&] { return wedge.Origin(UI_Point(7, 7)); }},
  };
  Refuser refuser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case adds one more refusing dependent to its shape. The earlier ones stay, which makes
    // no difference since all of them refuse.
    c.shape->AddPreChangeDependent(CL_Binding0<Refuser>(&refuser, &Refuser::No));
    const UI_Rectangle before = c.shape->BoundingRectangle();
    // The move reports failure, and the bounding rectangle still compares equal to the one taken
    // before it.
    EXPECT_FALSE(c.move());
    EXPECT_EQ(c.shape->BoundingRectangle(), before);
  }
}

// Each stroke becomes the letter at its kind in "LOF", followed by its colour and its two points.
// For O and F strokes the second point is a width and height, as (20, 10) is for the 20 by 10
// outline.
std::string Show(const std::vector<UI_Stroke>& ss) {
  std::string out;
  for (const auto& s : ss)
    out += std::string(1, "LOF"[s.kind]) + std::to_string(s.color) + s.a.AsString().AsPtr() +
           s.b.AsString().AsPtr() + " ";
  return out;
}

TEST(Shapes, ShadowRectangleStrokes) {
  struct Case {
    const char* what;
    UI_ShadowRectangle r;
    NativePoint offset;
    std::string strokes;
  } cases[] = {
      {"raised, 2 thick",
       {0, 0, 20, 10, 0, 2},
       {0, 0},
       "O0(0, 0)(20, 10) F6(2, 2)(16, 6) L5(1, 1)(18, 1) L5(1, 1)(1, 8) L5(2, 2)(17, 2) "
       "L5(2, 2)(2, 7) L7(2, 8)(18, 8) L7(18, 8)(18, 2) L7(3, 7)(17, 7) L7(17, 7)(17, 3) "
       "L0(1, 9)(19, 9) L0(19, 9)(19, 1) "},
      {"sunken, 1 thick, moved",
       {0, 0, 10, 10, 1, 1},
       {100, 200},
       "O0(100, 200)(10, 10) F6(101, 201)(8, 8) L7(101, 201)(108, 201) L7(101, 201)(101, 208) "
       "L5(102, 208)(108, 208) L5(108, 208)(108, 202) L4(101, 209)(109, 209) "
       "L4(109, 209)(109, 201) "},
      {"no bevel",
       {5, 5, 10, 10, 0, 0},
       {0, 0},
       "F6(5, 5)(10, 10) L0(6, 14)(14, 14) L0(14, 14)(14, 6) "},
      {"nothing to draw", {0, 0, 0, 5, 0, 2}, {0, 0}, ""},
  };
  // Raised panels draw the top and left bevel lines in colour 5 and the bottom and right ones in
  // 7, one set per thickness level, each inset by one more pixel, then the outer shadow in 0.
  // Sunken panels swap 5 and 7 and use 4 for the shadow. The face is inset by the thickness on
  // each side (20 - 2 * 2 = 16), and every point is shifted by the offset. Without a bevel there
  // is no outline.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(Show(k.r.Strokes(k.offset)), k.strokes);
  }
  // A bevel thicker than the panel is drawn as given: its face turns inside out.
  std::vector<UI_Stroke> over = UI_ShadowRectangle(0, 0, 6, 4, 0, 50).Strokes();
  // The stroke count is the outline and face, four lines per level of thickness, two shadow lines,
  // and five more above thickness 2: for 50 that is 2 + 200 + 2 + 5. The face size comes out as 6
  // - 100 by 4 - 100, which is -94 by -96.
  ASSERT_EQ(over.size(), 2u + 4u * 50u + 2u + 5u);
  EXPECT_EQ(Show({over.begin(), over.begin() + 3}),
            "O0(0, 0)(6, 4) F6(50, 50)(-94, -96) L5(1, 1)(4, 1) ");
  // Above 2 the corners get their diagonals and the face its frame.
  std::vector<UI_Stroke> thick = UI_ShadowRectangle(0, 0, 40, 30, 0, 3).Strokes();
  // The five extra strokes at the end are the four corner diagonals and the frame, (3, 3) at 34 by
  // 24.
  ASSERT_EQ(thick.size(), 2u + 12u + 2u + 5u);
  EXPECT_EQ(
      Show({thick.end() - 5, thick.end()}),
      "L7(0, 0)(3, 3) L7(39, 0)(37, 3) L7(36, 26)(39, 29) L7(3, 26)(1, 29) O7(3, 3)(34, 24) ");
}

}  // namespace
