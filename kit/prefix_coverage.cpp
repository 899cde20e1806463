#include "kit/prefix_coverage.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

namespace quorvell::kit {
namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point2 = Kernel::Point_2;
using Point3 = Kernel::Point_3;
using Vector3 = Kernel::Vector_3;
using Delaunay2 = CGAL::Delaunay_triangulation_2<Kernel>;
using Delaunay3 = CGAL::Delaunay_triangulation_3<Kernel>;

bool Holds(const CoverageDomain& domain, int axis, double value)
{
    return value >= domain.low[axis] && value <= domain.high[axis];
}

// One dimension: the largest gap between neighbours, halved, and the ends.
double LargestEmptyRadius1(const std::vector<double>& sorted, const CoverageDomain& domain)
{
    double largest = std::max(sorted.front() - domain.low[0], domain.high[0] - sorted.back());
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        largest = std::max(largest, (sorted[i] - sorted[i - 1]) / 2.0);
    }
    return largest;
}

// Two dimensions. The distance to the nearest point is largest at a Voronoi
// vertex (the circumcentre of a Delaunay triangle, whose circle is empty),
// where the bisector of a Delaunay edge crosses a side, or at a corner. Only
// candidates that could beat the best so far are asked for their nearest
// point.
double LargestEmptyRadius2(const Delaunay2& triangulation, const CoverageDomain& domain)
{
    double best = 0.0;
    const auto nearest = [&](const Point2& at, Delaunay2::Face_handle hint) {
        const auto vertex = triangulation.nearest_vertex(at, hint);
        return std::sqrt(CGAL::to_double(CGAL::squared_distance(at, vertex->point())));
    };
    for (const double x : {domain.low[0], domain.high[0]}) {
        for (const double y : {domain.low[1], domain.high[1]}) {
            best = std::max(best, nearest(Point2(x, y), Delaunay2::Face_handle()));
        }
    }
    for (auto face = triangulation.finite_faces_begin(); face != triangulation.finite_faces_end(); ++face) {
        const Point2 centre = CGAL::circumcenter(face->vertex(0)->point(), face->vertex(1)->point(),
                                                 face->vertex(2)->point());
        if (Holds(domain, 0, centre.x()) && Holds(domain, 1, centre.y())) {
            best = std::max(best, std::sqrt(CGAL::squared_distance(centre, face->vertex(0)->point())));
        }
    }
    // Along each side, from one corner to the other, through the Voronoi
    // cells it crosses: the distance is largest where the nearest point
    // changes (or at the corners).
    for (int side = 0; side < 4; ++side) {
        const bool alongX = side < 2;
        const int along = alongX ? 0 : 1;
        const int across = 1 - along;
        const double fixed = side % 2 == 0 ? domain.low[across] : domain.high[across];
        const Point2 from = alongX ? Point2(domain.low[0], fixed) : Point2(fixed, domain.low[1]);
        const double ux = alongX ? 1.0 : 0.0;
        const double uy = alongX ? 0.0 : 1.0;
        const double length = domain.high[along] - domain.low[along];
        Delaunay2::Vertex_handle current = triangulation.nearest_vertex(from);
        double t = 0.0;
        for (std::size_t steps = 0; steps <= triangulation.number_of_vertices(); ++steps) {
            const Point2& p = current->point();
            double nextT = length;
            Delaunay2::Vertex_handle next;
            auto neighbour = triangulation.incident_vertices(current);
            const auto first = neighbour;
            if (neighbour != nullptr) {
                do {
                    if (!triangulation.is_infinite(neighbour)) {
                        const Point2& q = neighbour->point();
                        const double toward = ux * (q.x() - p.x()) + uy * (q.y() - p.y());
                        if (toward > 0.0) {
                            const double crossing =
                                ((q.x() * q.x() + q.y() * q.y()) - (p.x() * p.x() + p.y() * p.y()) -
                                 2.0 * (from.x() * (q.x() - p.x()) + from.y() * (q.y() - p.y()))) /
                                (2.0 * toward);
                            if (crossing > t && crossing < nextT) {
                                nextT = crossing;
                                next = neighbour;
                            }
                        }
                    }
                } while (++neighbour != first);
            }
            const Point2 at(from.x() + nextT * ux, from.y() + nextT * uy);
            best = std::max(best, std::sqrt(CGAL::squared_distance(at, p)));
            if (next == Delaunay2::Vertex_handle()) {
                break;
            }
            current = next;
            t = nextT;
        }
    }
    return best;
}

// Three dimensions, likewise: circumcentres of the Delaunay cells, the points
// of each face of the cube equidistant from the three corners of a Delaunay
// facet, the points of each edge of the cube equidistant from the two ends of
// a Delaunay edge, and the corners.
double LargestEmptyRadius3(const Delaunay3& triangulation, const CoverageDomain& domain)
{
    double best = 0.0;
    const auto nearest = [&](const Point3& at, Delaunay3::Cell_handle hint) {
        const auto vertex = triangulation.nearest_vertex(at, hint);
        return std::sqrt(CGAL::to_double(CGAL::squared_distance(at, vertex->point())));
    };
    const auto inside = [&](const Point3& at) {
        return Holds(domain, 0, at.x()) && Holds(domain, 1, at.y()) && Holds(domain, 2, at.z());
    };
    const auto consider = [&](const Point3& at, const Point3& from, Delaunay3::Cell_handle hint) {
        if (inside(at) && std::sqrt(CGAL::squared_distance(at, from)) > best) {
            best = std::max(best, nearest(at, hint));
        }
    };
    for (const double x : {domain.low[0], domain.high[0]}) {
        for (const double y : {domain.low[1], domain.high[1]}) {
            for (const double z : {domain.low[2], domain.high[2]}) {
                best = std::max(best, nearest(Point3(x, y, z), Delaunay3::Cell_handle()));
            }
        }
    }
    for (auto cell = triangulation.finite_cells_begin(); cell != triangulation.finite_cells_end(); ++cell) {
        const Point3 centre = CGAL::circumcenter(cell->vertex(0)->point(), cell->vertex(1)->point(),
                                                 cell->vertex(2)->point(), cell->vertex(3)->point());
        if (inside(centre)) {
            best = std::max(best, std::sqrt(CGAL::squared_distance(centre, cell->vertex(0)->point())));
        }
    }
    // A Voronoi edge (the dual of a Delaunay facet: the segment between the
    // circumcentres of its two cells) that crosses a face of the cube gives
    // a vertex of the diagram on that face, equidistant from the facet's
    // corners and nearest to them. Facets on the hull (an infinite
    // neighbour, a ray) are checked by asking for the nearest point.
    for (auto facet = triangulation.finite_facets_begin(); facet != triangulation.finite_facets_end(); ++facet) {
        const Delaunay3::Cell_handle cell = facet->first;
        const int opposite = facet->second;
        // Below three dimensions (every point in a plane) a facet is a
        // triangle whose dual is a whole line.
        const bool flat = triangulation.dimension() < 3;
        const Delaunay3::Cell_handle other = flat ? cell : cell->neighbor(opposite);
        const bool ray = flat || triangulation.is_infinite(cell) || triangulation.is_infinite(other);
        const Point3& a = cell->vertex((opposite + 1) % 4)->point();
        const Point3& b = cell->vertex((opposite + 2) % 4)->point();
        const Point3& c = cell->vertex((opposite + 3) % 4)->point();
        const Point3 centre = CGAL::circumcenter(a, b, c);
        const Vector3 normal = CGAL::cross_product(b - a, c - a);
        const double direction[3] = {normal.x(), normal.y(), normal.z()};
        const double start[3] = {centre.x(), centre.y(), centre.z()};
        double ends[2][3] = {};
        if (!ray) {
            const Delaunay3::Cell_handle cells[2] = {cell, other};
            for (int e = 0; e < 2; ++e) {
                const Point3 end = CGAL::circumcenter(cells[e]->vertex(0)->point(), cells[e]->vertex(1)->point(),
                                                      cells[e]->vertex(2)->point(), cells[e]->vertex(3)->point());
                ends[e][0] = end.x();
                ends[e][1] = end.y();
                ends[e][2] = end.z();
            }
        }
        for (int axis = 0; axis < 3; ++axis) {
            if (direction[axis] == 0.0) {
                continue;
            }
            for (const double side : {domain.low[axis], domain.high[axis]}) {
                if (!ray && (ends[0][axis] - side) * (ends[1][axis] - side) > 0.0) {
                    continue;  // the Voronoi edge stays on one side of the face
                }
                const double t = (side - start[axis]) / direction[axis];
                double at[3];
                for (int k = 0; k < 3; ++k) {
                    at[k] = k == axis ? side : start[k] + t * direction[k];
                }
                const Point3 point(at[0], at[1], at[2]);
                if (!inside(point)) {
                    continue;
                }
                if (ray) {
                    consider(point, a, cell);
                } else {
                    best = std::max(best, std::sqrt(CGAL::squared_distance(point, a)));
                }
            }
        }
    }
    // Along each edge of the cube, through the Voronoi cells it crosses, as
    // along the sides in 2-D.
    std::vector<Delaunay3::Vertex_handle> neighbours;
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3;
        const int v = (axis + 2) % 3;
        for (const double su : {domain.low[u], domain.high[u]}) {
            for (const double sv : {domain.low[v], domain.high[v]}) {
                double origin[3];
                origin[axis] = domain.low[axis];
                origin[u] = su;
                origin[v] = sv;
                const Point3 from(origin[0], origin[1], origin[2]);
                const double length = domain.high[axis] - domain.low[axis];
                Delaunay3::Vertex_handle current = triangulation.nearest_vertex(from);
                double t = 0.0;
                for (std::size_t steps = 0; steps <= triangulation.number_of_vertices(); ++steps) {
                    const Point3& p = current->point();
                    const double pc[3] = {p.x(), p.y(), p.z()};
                    double nextT = length;
                    Delaunay3::Vertex_handle next;
                    neighbours.clear();
                    triangulation.finite_adjacent_vertices(current, std::back_inserter(neighbours));
                    for (const Delaunay3::Vertex_handle& neighbour : neighbours) {
                        const Point3& q = neighbour->point();
                        const double qc[3] = {q.x(), q.y(), q.z()};
                        const double toward = qc[axis] - pc[axis];
                        if (toward <= 0.0) {
                            continue;
                        }
                        double numerator = 0.0;
                        for (int k = 0; k < 3; ++k) {
                            numerator += qc[k] * qc[k] - pc[k] * pc[k] - 2.0 * origin[k] * (qc[k] - pc[k]);
                        }
                        const double crossing = numerator / (2.0 * toward);
                        if (crossing > t && crossing < nextT) {
                            nextT = crossing;
                            next = neighbour;
                        }
                    }
                    double at[3] = {origin[0], origin[1], origin[2]};
                    at[axis] += nextT;
                    best = std::max(best, std::sqrt(CGAL::squared_distance(Point3(at[0], at[1], at[2]), p)));
                    if (next == Delaunay3::Vertex_handle()) {
                        break;
                    }
                    current = next;
                    t = nextT;
                }
            }
        }
    }
    return best;
}

}  // namespace

double IdealCoveringRadius(int dimension, std::size_t n)
{
    const auto count = static_cast<double>(n);
    switch (dimension) {
    case 1:
        return 1.0 / (2.0 * count);
    case 2:
        return std::sqrt(2.0 / (3.0 * std::sqrt(3.0) * count));
    default:
        return std::cbrt(5.0 * std::sqrt(5.0) / (32.0 * count));
    }
}

std::size_t DefaultCoverageUpTo(int dimension)
{
    return dimension == 3 ? 16384 : 65536;
}

CoverageDomain RangeDomain(const PointList& list)
{
    const double low = list.range == TableRange::Signed ? -1.0 : 0.0;
    return CoverageDomain{{low, low, low}, {1.0, 1.0, 1.0}};
}

std::optional<CoverageDomain> ShapeDomain(const PointList& list, const Shape& shape)
{
    if (!CoverageMeasured(shape)) {
        return std::nullopt;
    }
    if (shape.kind == ShapeKind::Cube) {
        return RangeDomain(list);
    }
    CoverageDomain domain;
    for (int axis = 0; axis < 3; ++axis) {
        domain.high[axis] = shape.extent[axis];
    }
    return domain;
}

std::vector<CoverageRow> MeasureCoverage(const PointList& list, const CoverageDomain& domain,
                                         std::span<const std::size_t> prefixes)
{
    std::vector<CoverageRow> rows;
    const int d = list.dimension;
    const double* c = list.coordinates.data();
    // The ideal covering radius of n points in the unit cube, scaled to the
    // domain: covering radii of the same lattice grow as the d-th root of the
    // measure each point covers. A domain of equal edges (the cube over
    // [0, 1] or [-1, 1]) scales by its edge exactly.
    double scale = domain.high[0] - domain.low[0];
    bool equalEdges = true;
    double measure = 1.0;
    for (int axis = 0; axis < d; ++axis) {
        const double edge = domain.high[axis] - domain.low[axis];
        equalEdges = equalEdges && edge == scale;
        measure *= edge;
    }
    if (!equalEdges) {
        scale = d == 2 ? std::sqrt(measure) : std::cbrt(measure);
    }
    const auto row = [&](std::size_t n, double radius) {
        rows.push_back(CoverageRow{n, radius, radius / (scale * IdealCoveringRadius(d, n))});
    };
    std::size_t inserted = 0;
    if (d == 1) {
        std::vector<double> sorted;
        for (const std::size_t n : prefixes) {
            sorted.assign(c, c + n);
            std::sort(sorted.begin(), sorted.end());
            row(n, LargestEmptyRadius1(sorted, domain));
        }
    } else if (d == 2) {
        // The points between two prefixes measured go in together: CGAL
        // sorts them along a space-filling curve and walks from each to the
        // next. One at a time in the list's order, each walk would cross the
        // domain (a progressive list jumps about), for a time near n^1.5.
        Delaunay2 triangulation;
        std::vector<Point2> batch;
        for (const std::size_t n : prefixes) {
            batch.clear();
            for (; inserted < n; ++inserted) {
                batch.emplace_back(c[2 * inserted], c[2 * inserted + 1]);
            }
            triangulation.insert(batch.begin(), batch.end());
            row(n, LargestEmptyRadius2(triangulation, domain));
        }
    } else {
        Delaunay3 triangulation;
        std::vector<Point3> batch;
        for (const std::size_t n : prefixes) {
            batch.clear();
            for (; inserted < n; ++inserted) {
                batch.emplace_back(c[3 * inserted], c[3 * inserted + 1], c[3 * inserted + 2]);
            }
            triangulation.insert(batch.begin(), batch.end());
            row(n, LargestEmptyRadius3(triangulation, domain));
        }
    }
    return rows;
}

}  // namespace quorvell::kit
