-- The demo database: a small Italian business. Loaded into SQLite by scripts/register-demo.sh.
CREATE TABLE clienti (
  id_cliente      INTEGER PRIMARY KEY,
  ragione_sociale VARCHAR(80) NOT NULL,
  citta           VARCHAR(40),
  provincia       CHAR(2),
  partita_iva     VARCHAR(11),
  "data iscrizione" DATE,
  fido            DECIMAL(10,2),
  note            VARCHAR(200)
);

CREATE TABLE prodotti (
  codice      VARCHAR(10) PRIMARY KEY,
  descrizione VARCHAR(80) NOT NULL,
  categoria   VARCHAR(30),
  prezzo      DECIMAL(10,2) NOT NULL,
  giacenza    INTEGER
);

CREATE TABLE ordini (
  numero       INTEGER PRIMARY KEY,
  id_cliente   INTEGER NOT NULL REFERENCES clienti(id_cliente),
  data_ordine  DATE NOT NULL,
  consegna     DATE,
  stato        VARCHAR(20)
);

CREATE TABLE righe_ordine (
  numero      INTEGER NOT NULL REFERENCES ordini(numero),
  riga        INTEGER NOT NULL,
  codice      VARCHAR(10) NOT NULL REFERENCES prodotti(codice),
  quantita    INTEGER NOT NULL,
  prezzo      DECIMAL(10,2) NOT NULL,
  sconto      DECIMAL(5,2),
  PRIMARY KEY (numero, riga)
);

INSERT INTO clienti VALUES
  (1, 'Forneria Sant''Antonio s.n.c.', 'Forlì', 'FC', '01234567890', '2019-03-14', 5000.00, 'Consegna entro le 7:00'),
  (2, 'Caffè Città Alta', 'Bergamo', 'BG', '09876543210', '2020-11-02', 2500.50, NULL),
  (3, 'Società Agricola Perù & Figli', 'Cefalù', 'PA', NULL, '2021-06-30', NULL, 'Pagamento a 60 giorni <fine mese>'),
  (4, 'Gelateria Più Su', 'Aosta', 'AO', '11122233344', NULL, 1200.00, NULL),
  (5, 'Trattoria "Da Nicolò"', 'Mogliano Veneto', 'TV', '55566677788', '2023-01-09', 800.75, 'Chiuso il lunedì');

INSERT INTO prodotti VALUES
  ('FAR-00', 'Farina di grano tenero tipo 00', 'Farine', 1.20, 340),
  ('CAF-AR', 'Caffè arabica in grani 1 kg', 'Caffè', 18.90, 42),
  ('OLI-EV', 'Olio extravergine d''oliva 1 l', 'Condimenti', 9.75, 0),
  ('ZUC-SE', 'Zucchero semolato', 'Dolcificanti', 1.05, NULL),
  ('CIO-FO', 'Cioccolato fondente 70% — tavoletta', 'Dolciumi', 2.60, 150);

INSERT INTO ordini VALUES
  (1001, 1, '2024-02-01', '2024-02-03', 'consegnato'),
  (1002, 2, '2024-02-05', NULL, 'in lavorazione'),
  (1003, 3, '2024-02-07', '2024-02-12', 'consegnato'),
  (1004, 5, '2024-02-09', NULL, NULL);

INSERT INTO righe_ordine VALUES
  (1001, 1, 'FAR-00', 100, 1.20, NULL),
  (1001, 2, 'ZUC-SE', 25, 1.05, 5.00),
  (1002, 1, 'CAF-AR', 6, 18.90, NULL),
  (1003, 1, 'OLI-EV', 12, 9.75, 10.00),
  (1003, 2, 'CIO-FO', 40, 2.60, NULL),
  (1004, 1, 'CAF-AR', 2, 18.90, 0.00);

-- A view: the table list shows plain tables only, so this one is not listed.
CREATE VIEW totale_ordini AS
  SELECT o.numero, c.ragione_sociale, SUM(r.quantita * r.prezzo) AS totale
  FROM ordini o
  JOIN clienti c ON c.id_cliente = o.id_cliente
  JOIN righe_ordine r ON r.numero = o.numero
  GROUP BY o.numero, c.ragione_sociale;
