// Parses JSON tables with JavaScript's own JSON.parse and checks their shape.
//
//   node check_json.mjs TABLE.json DIMENSION COUNT [TABLE.json DIMENSION COUNT ...]
//
// Prints one line per problem; status 1 if any.
import { readFileSync } from "node:fs";

let problems = 0;
const args = process.argv.slice(2);
for (let i = 0; i + 2 < args.length; i += 3) {
    const [file, dimension, count] = [args[i], Number(args[i + 1]), Number(args[i + 2])];
    let table;
    try {
        table = JSON.parse(readFileSync(file, "utf8"));
    } catch (error) {
        console.log(`${file}: does not parse: ${error}`);
        ++problems;
        continue;
    }
    const points = table.points;
    const shaped = Array.isArray(points) && points.length === count &&
        points.every((p) => (dimension === 1 ? typeof p === "number" : Array.isArray(p) && p.length === dimension &&
                                                   p.every((x) => typeof x === "number")));
    if (table.dimension !== dimension || table.count !== count || !Number.isInteger(table.seed) || !shaped) {
        console.log(`${file}: not {"dimension": ${dimension}, "seed", "count": ${count}, "points"} of that shape`);
        ++problems;
    }
}
process.exit(problems === 0 ? 0 : 1);
