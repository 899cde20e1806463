#include "kit/prefix_coverage.h"

#include <algorithm>
#include <cmath>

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

// The domain along each axis.
struct Domain {
    double low = 0.0;
    double high = 1.0;

    bool Holds(double value) const { return value >= low && value <= high; }
};

Domain DomainOf(const PointList& list)
{
    return list.range == TableRange::Signed ? Domain{-1.0, 1.0} : Domain{0.0, 1.0};
}

// One dimension: the largest gap between neighbours, halved, and the ends.
double LargestEmptyRadius1(const std::vector<double>& sorted, const Domain& domain)
{
    double largest = std::max(sorted.front() - domain.low, domain.high - sorted.back());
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
double LargestEmptyRadius2(const Delaunay2& triangulation, const Domain& domain)
{
    double best = 0.0;
    const auto nearest = [&](const Point2& at, Delaunay2::Face_handle hint) {
        const auto vertex = triangulation.nearest_vertex(at, hint);
        return std::sqrt(CGAL::to_double(CGAL::squared_distance(at, vertex->point())));
    };
    for (const double x : {domain.low, domain.high}) {
        for (const double y : {domain.low, domain.high}) {
            best = std::max(best, nearest(Point2(x, y), Delaunay2::Face_handle()));
        }
    }
    for (auto face = triangulation.finite_faces_begin(); face != triangulation.finite_faces_end(); ++face) {
        const Point2 centre = CGAL::circumcenter(face->vertex(0)->point(), face->vertex(1)->point(),
                                                 face->vertex(2)->point());
        if (domain.Holds(centre.x()) && domain.Holds(centre.y())) {
            best = std::max(best, std::sqrt(CGAL::squared_distance(centre, face->vertex(0)->point())));
        }
    }
    for (auto edge = triangulation.finite_edges_begin(); edge != triangulation.finite_edges_end(); ++edge) {
        const Point2& p = edge->first->vertex(Delaunay2::cw(edge->second))->point();
        const Point2& q = edge->first->vertex(Delaunay2::ccw(edge->second))->point();
        // Points x of the bisector: (x - m) . (q - p) = 0.
        const double mx = (p.x() + q.x()) / 2.0;
        const double my = (p.y() + q.y()) / 2.0;
        const double dx = q.x() - p.x();
        const double dy = q.y() - p.y();
        for (const double side : {domain.low, domain.high}) {
            // On the side x = side, then on y = side.
            if (dy != 0.0) {
                const Point2 at(side, my - (side - mx) * dx / dy);
                if (domain.Holds(at.y()) && std::sqrt(CGAL::squared_distance(at, p)) > best) {
                    best = std::max(best, nearest(at, edge->first));
                }
            }
            if (dx != 0.0) {
                const Point2 at(mx - (side - my) * dy / dx, side);
                if (domain.Holds(at.x()) && std::sqrt(CGAL::squared_distance(at, p)) > best) {
                    best = std::max(best, nearest(at, edge->first));
                }
            }
        }
    }
    return best;
}

// Three dimensions, likewise: circumcentres of the Delaunay cells, the points
// of each face of the cube equidistant from the three corners of a Delaunay
// facet, the points of each edge of the cube equidistant from the two ends of
// a Delaunay edge, and the corners.
double LargestEmptyRadius3(const Delaunay3& triangulation, const Domain& domain)
{
    double best = 0.0;
    const auto nearest = [&](const Point3& at, Delaunay3::Cell_handle hint) {
        const auto vertex = triangulation.nearest_vertex(at, hint);
        return std::sqrt(CGAL::to_double(CGAL::squared_distance(at, vertex->point())));
    };
    const auto inside = [&](const Point3& at) {
        return domain.Holds(at.x()) && domain.Holds(at.y()) && domain.Holds(at.z());
    };
    const auto consider = [&](const Point3& at, const Point3& from, Delaunay3::Cell_handle hint) {
        if (inside(at) && std::sqrt(CGAL::squared_distance(at, from)) > best) {
            best = std::max(best, nearest(at, hint));
        }
    };
    for (const double x : {domain.low, domain.high}) {
        for (const double y : {domain.low, domain.high}) {
            for (const double z : {domain.low, domain.high}) {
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
    for (auto facet = triangulation.finite_facets_begin(); facet != triangulation.finite_facets_end(); ++facet) {
        const Delaunay3::Cell_handle cell = facet->first;
        const int opposite = facet->second;
        const Point3& a = cell->vertex((opposite + 1) % 4)->point();
        const Point3& b = cell->vertex((opposite + 2) % 4)->point();
        const Point3& c = cell->vertex((opposite + 3) % 4)->point();
        // The points equidistant from a, b and c: centre + t * normal.
        const Point3 centre = CGAL::circumcenter(a, b, c);
        const Vector3 normal = CGAL::cross_product(b - a, c - a);
        const double direction[3] = {normal.x(), normal.y(), normal.z()};
        const double start[3] = {centre.x(), centre.y(), centre.z()};
        for (int axis = 0; axis < 3; ++axis) {
            if (direction[axis] == 0.0) {
                continue;
            }
            for (const double side : {domain.low, domain.high}) {
                const double t = (side - start[axis]) / direction[axis];
                double at[3];
                for (int k = 0; k < 3; ++k) {
                    at[k] = k == axis ? side : start[k] + t * direction[k];
                }
                consider(Point3(at[0], at[1], at[2]), a, cell);
            }
        }
    }
    for (auto edge = triangulation.finite_edges_begin(); edge != triangulation.finite_edges_end(); ++edge) {
        const Point3& p = edge->first->vertex(edge->second)->point();
        const Point3& q = edge->first->vertex(edge->third)->point();
        const double middle[3] = {(p.x() + q.x()) / 2.0, (p.y() + q.y()) / 2.0, (p.z() + q.z()) / 2.0};
        const double along[3] = {q.x() - p.x(), q.y() - p.y(), q.z() - p.z()};
        // Each edge of the cube runs along one axis with the other two at a
        // side each: the point of it on the bisector plane.
        for (int axis = 0; axis < 3; ++axis) {
            if (along[axis] == 0.0) {
                continue;
            }
            const int u = (axis + 1) % 3;
            const int v = (axis + 2) % 3;
            for (const double su : {domain.low, domain.high}) {
                for (const double sv : {domain.low, domain.high}) {
                    double at[3];
                    at[u] = su;
                    at[v] = sv;
                    at[axis] = middle[axis] - ((su - middle[u]) * along[u] + (sv - middle[v]) * along[v]) / along[axis];
                    consider(Point3(at[0], at[1], at[2]), p, edge->first);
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

std::vector<CoverageRow> MeasureCoverage(const PointList& list, std::span<const std::size_t> prefixes)
{
    std::vector<CoverageRow> rows;
    const Domain domain = DomainOf(list);
    const int d = list.dimension;
    const double* c = list.coordinates.data();
    const auto row = [&](std::size_t n, double radius) {
        rows.push_back(CoverageRow{n, radius, radius / ((domain.high - domain.low) * IdealCoveringRadius(d, n))});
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
        Delaunay2 triangulation;
        Delaunay2::Face_handle hint;
        for (const std::size_t n : prefixes) {
            for (; inserted < n; ++inserted) {
                hint = triangulation.insert(Point2(c[2 * inserted], c[2 * inserted + 1]), hint)->face();
            }
            row(n, LargestEmptyRadius2(triangulation, domain));
        }
    } else {
        Delaunay3 triangulation;
        Delaunay3::Cell_handle hint;
        for (const std::size_t n : prefixes) {
            for (; inserted < n; ++inserted) {
                hint = triangulation.insert(Point3(c[3 * inserted], c[3 * inserted + 1], c[3 * inserted + 2]), hint)
                           ->cell();
            }
            row(n, LargestEmptyRadius3(triangulation, domain));
        }
    }
    return rows;
}

}  // namespace quorvell::kit
