/** Where a network engine connects: the server itself, or the local end of its SSH tunnel. */
export interface ServerAddress {
  host: string;
  port: number;
  user: string;
  password: string;
  /** The profile's default database, or none. */
  database?: string;
}
