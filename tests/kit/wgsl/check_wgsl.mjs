// Parses WGSL tables with wgsl_reflect's WGSL front end and checks what it
// evaluated against what was expected.
//
//   node check_wgsl.mjs TABLE.wgsl EXPECTED.json [TABLE.wgsl EXPECTED.json ...]
//
// EXPECTED.json: {"name": "PoissonDisc", "countName": "POISSON_DISC_COUNT",
// "count": 64, "type": "vec2f", "bits": ["3f000000", ...]}, the bits being the
// float32 coordinates in order. Prints one line per problem; status 1 if any.
import { readFileSync } from "node:fs";
import { WgslParser } from "wgsl_reflect/wgsl_reflect.module.js";

let problems = 0;
function fail(file, message) {
    console.log(`${file}: ${message}`);
    ++problems;
}

const args = process.argv.slice(2);
for (let i = 0; i + 1 < args.length; i += 2) {
    const file = args[i];
    const expected = JSON.parse(readFileSync(args[i + 1], "utf8"));
    let ast;
    try {
        ast = new WgslParser().parse(readFileSync(file, "utf8"));
    } catch (error) {
        fail(file, `does not parse: ${error}`);
        continue;
    }
    const table = ast.find((node) => node.name === expected.name);
    const count = ast.find((node) => node.name === expected.countName);
    if (!table || !count) {
        fail(file, `no constants ${expected.name} and ${expected.countName}`);
        continue;
    }
    if (table.value?.type?.name !== "array" || table.value.type.count !== expected.count ||
        table.value.type.format?.name !== expected.type) {
        fail(file, `${expected.name} is not array<${expected.type}, ${expected.count}>`);
    }
    // An untyped integer constant: wgsl_reflect gives its value the type x32,
    // its name for WGSL's abstract integer.
    if (count.value?.type?.name !== "x32" || count.value?.value?.data?.[0] !== expected.count) {
        fail(file, `${expected.countName} is not the abstract integer ${expected.count}`);
    }
    // The evaluated array in memory layout: a vec3f takes the room of four floats.
    const buffer = table.value?.value?.buffer;
    const stride = (table.value?.value?.typeInfo?.stride ?? 4) / 4;
    const width = { f32: 1, vec2f: 2, vec3f: 3 }[expected.type];
    const words = buffer ? Array.from(new Uint32Array(buffer)) : [];
    const bits = words.filter((_, i) => i % stride < width).map((x) => x.toString(16).padStart(8, "0"));
    if (bits.join(",") !== expected.bits.join(",")) {
        fail(file, `values differ: ${bits.slice(0, 6).join(",")}... against ${expected.bits.slice(0, 6).join(",")}...`);
    }
}
process.exit(problems === 0 ? 0 : 1);
