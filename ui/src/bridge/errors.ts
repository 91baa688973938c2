/** The code of a failed call whose error value carries no text code. */
export const kUnknownError = 'UNKNOWN_ERROR';

/**
 * Reads the code of a failed call: the `code` of an error object when it is a text, and
 * "UNKNOWN_ERROR" for anything else (a plain Error, a bare text, a number code, nothing).
 */
export function errorCode(error: unknown): string {
  if (typeof error === 'object' && error !== null) {
    const code = (error as { code?: unknown }).code;
    if (typeof code === 'string') return code;
  }
  return kUnknownError;
}

/** The error value the interface raises itself, in the back end's form. */
export function codeError(code: string): { code: string } {
  return { code };
}
