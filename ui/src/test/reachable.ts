// Finds texts that the rendered interface still holds: everything reachable from the
// component tree under a container (component instances, hook state, props, context), without
// entering elements, the window or functions, whose insides a script cannot see. Fields of a
// form are read through their values.

// Wrappers of the test document's objects (elements, the window's history and the like).
function isDocumentObject(value: object): boolean {
  return (
    value === globalThis ||
    value instanceof EventTarget ||
    Object.getOwnPropertySymbols(value).some((symbol) => symbol.description === 'impl')
  );
}

// The development build of the markup records where each element was written.
const kSourceKeys = new Set<string | symbol>(['__self', '__source']);

export function heldTextsContaining(container: Element, needle: string): string[] {
  const found: string[] = [];
  const seen = new Set<object>();
  // The tree the renderer keeps for the container hangs off the container itself.
  const stack: unknown[] = Object.keys(container).map((key) => (container as unknown as Record<string, unknown>)[key]);
  for (const field of container.querySelectorAll('input, textarea')) {
    stack.push((field as HTMLInputElement).value);
  }
  while (stack.length > 0) {
    const value = stack.pop();
    if (typeof value === 'string') {
      if (value.includes(needle)) found.push(value);
      continue;
    }
    if (typeof value !== 'object' || value === null || seen.has(value)) continue;
    seen.add(value);
    if (isDocumentObject(value)) continue;
    if (value instanceof Map || value instanceof Set) {
      for (const entry of value) stack.push(entry);
      continue;
    }
    for (const key of Reflect.ownKeys(value)) {
      if (kSourceKeys.has(key)) continue;
      stack.push((value as Record<string | symbol, unknown>)[key]);
    }
  }
  return found;
}
