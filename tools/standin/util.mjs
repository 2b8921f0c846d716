import { randomBytes } from 'node:crypto';

export class ErrorHttp extends Error {
  constructor(status, message, extra = {}) {
    super(message);
    this.status = status;
    this.extra = extra;
  }
}

export const nuevoId = (bytes = 24) => randomBytes(bytes).toString('hex');
